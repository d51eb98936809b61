#ifndef PRIVATE_SERVER_LOG_TEXT_H_
#define PRIVATE_SERVER_LOG_TEXT_H_

#include <string>

namespace dadaz::private_server {

// text quoted for one log line: at most 128 bytes of it, with quotes, backslashes, control bytes
// and DEL written as escapes, so that an outside value can neither end the line nor drive a
// terminal.
std::string LogText(const std::string& text);

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_LOG_TEXT_H_
