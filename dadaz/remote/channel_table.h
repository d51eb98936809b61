#ifndef DADAZ_REMOTE_CHANNEL_TABLE_H_
#define DADAZ_REMOTE_CHANNEL_TABLE_H_

#include <grpcpp/grpcpp.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "dadaz/remote/credentials.h"
#include "dadaz/remote/host_string.h"

namespace dadaz::remote {

class Connection;

// The channels in use, by host and TLS files. An entry holds its connection while objects use it
// and for the idle while after its last call; after that, the next look-up drops it. This is the
// one process-wide table of the transport, as gRPC channels are meant to be shared by everything
// that talks to one host.
struct ChannelTable {
  struct Entry {
    std::weak_ptr<Connection> use;
    std::shared_ptr<Connection> kept;  // empty when no idle while is set
  };
  std::mutex mutex;
  std::map<std::string, Entry> connections;
};

// The table of this process; never destroyed, since objects may outlive statics.
ChannelTable& Channels();

// A new channel of its own to endpoint: no retries, keep-alive pings, the client's message
// bound, and the idle while of IdleMs(). Raises as Credentials() does.
std::shared_ptr<grpc::Channel> NewChannel(const Endpoint& endpoint, const TlsFiles& files);

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_CHANNEL_TABLE_H_
