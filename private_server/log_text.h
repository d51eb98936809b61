#ifndef PRIVATE_SERVER_LOG_TEXT_H_
#define PRIVATE_SERVER_LOG_TEXT_H_

#include <string>

namespace dadaz::private_server {

// text quoted for one log line: at most 128 characters of it, with quotes, backslashes, control
// characters and bidirectional marks written as escapes (EscapeLine, quoted), so that an outside
// value can neither end the line, drive a terminal nor make the line read differently.
std::string LogText(const std::string& text);

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_LOG_TEXT_H_
