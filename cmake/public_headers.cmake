# The headers a program compiles against: what <dadaz/dadaz.h> includes, directly or through
# another header, and the headers of server objects (the call context, the error log). Everything
# else under dadaz/ is internal to the library and is not installed. The installed-headers test
# compiles each of these on its own against the installed tree, so a public header that starts to
# include an internal one fails there.
set(DADAZ_PUBLIC_HEADERS
  dadaz/dadaz.h
  dadaz/export.h
  dadaz/client/client.h
  dadaz/client/local_computer_name.h
  dadaz/common/array.h
  dadaz/common/convert.h
  dadaz/common/enums.h
  dadaz/common/error_info.h
  dadaz/common/text_case.h
  dadaz/common/ustring.h
  dadaz/common/var_types.h
  dadaz/common/variant.h
  dadaz/cursor/cursor.h
  dadaz/cursor/cursor_events.h
  dadaz/packet/pack.h
  dadaz/packet/split_string.h
  dadaz/services/call_context.h
  dadaz/services/class_registry.h
  dadaz/services/error_log.h
  dadaz/services/figure_sink.h
  dadaz/services/log_output.h
  dadaz/services/host.h
  dadaz/services/object.h
  dadaz/services/reg_get_value_long.h
  dadaz/services/shared_services.h)

# The headers of dadaz::remote: registering the remote classes, host strings, the gateway class and
# the transport's error numbers. None of them includes generated gRPC code.
set(DADAZ_REMOTE_PUBLIC_HEADERS
  dadaz/remote/data_space.h
  dadaz/remote/host_string.h
  dadaz/remote/register_classes.h
  dadaz/remote/remote_errors.h)
