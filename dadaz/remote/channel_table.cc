#include "dadaz/remote/channel_table.h"

#include "dadaz/remote/credentials.h"
#include "dadaz/remote/settings.h"

namespace dadaz::remote {

ChannelTable& Channels() {
  static ChannelTable* table = new ChannelTable;  // never destroyed: objects may outlive statics
  return *table;
}

std::shared_ptr<grpc::Channel> NewChannel(const Endpoint& endpoint, const TlsFiles& files) {
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(kClientMaxMessageBytes);
  args.SetMaxSendMessageSize(kClientMaxMessageBytes);
  // Never send a call twice, not even transparently: server calls are not idempotent.
  args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
  // A connection of this channel's own, so that a fresh channel really dials anew.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  // Notice a host that vanished while a call without deadline waits for it.
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 30000);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 10000);
  args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  // A block of rows arrives in one round trip: the window a stream starts with covers the
  // bandwidth-delay product of a fast link with a long round trip (1 Gbit/s x 100 ms), so the
  // host never waits for a window update in the middle of an answer. It is a permission, not a
  // buffer: memory is taken only as bytes arrive, within the message size bound.
  args.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 16 * 1024 * 1024);
  args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 250);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 5000);
  // A channel without calls for the idle while closes its connection; the next call reopens it.
  if (IdleMs() > 0) args.SetInt(GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS, IdleMs());
  return grpc::CreateCustomChannel(endpoint.Target, Credentials(endpoint, files), args);
}

}  // namespace dadaz::remote
