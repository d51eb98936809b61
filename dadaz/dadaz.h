#ifndef DADAZ_DADAZ_H_
#define DADAZ_DADAZ_H_

// The whole public interface of the library.
#include "dadaz/client/client.h"
#include "dadaz/client/local_computer_name.h"
#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/enums.h"
#include "dadaz/common/error_info.h"
#include "dadaz/common/text_case.h"
#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_events.h"
#include "dadaz/packet/pack.h"
#include "dadaz/packet/split_string.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/services/host.h"
#include "dadaz/services/object.h"
#include "dadaz/services/reg_get_value_long.h"
#include "dadaz/services/shared_services.h"
#include "dadaz/version.h"

#endif  // DADAZ_DADAZ_H_
