#include "tools/dadaz/log_reader.h"

#include <algorithm>
#include <fstream>

namespace dadaz::cli {

std::optional<std::vector<std::string>> LastLines(const std::string& path, size_t count) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // Read blocks from the end until count + 1 line ends are in (the last line may have none).
  constexpr std::streamoff kBlock = 64 * 1024;
  std::string tail;
  std::streamoff start = size;
  while (start > 0 && static_cast<size_t>(std::count(tail.begin(), tail.end(), '\n')) <= count) {
    const std::streamoff from = std::max<std::streamoff>(0, start - kBlock);
    std::string block(static_cast<size_t>(start - from), '\0');
    in.seekg(from);
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    tail.insert(0, block);
    start = from;
  }
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < tail.size()) {
    size_t end = tail.find('\n', begin);
    if (end == std::string::npos) end = tail.size();
    lines.push_back(tail.substr(begin, end - begin));
    begin = end + 1;
  }
  // The first piece may be the cut end of an older line; it is dropped unless the file began there.
  if (start > 0 && !lines.empty()) lines.erase(lines.begin());
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

class Parser {
 public:
  explicit Parser(const std::string& text) : m_Text(text) {}

  std::optional<std::map<std::string, std::string>> Object() {
    std::map<std::string, std::string> fields;
    Blanks();
    if (!Take('{')) return std::nullopt;
    Blanks();
    if (Take('}')) return End(fields);
    do {
      Blanks();
      auto name = String();
      Blanks();
      if (!name || !Take(':')) return std::nullopt;
      Blanks();
      auto value = Peek() == '"' ? String() : Number();
      if (!value) return std::nullopt;
      fields[*name] = *value;
      Blanks();
    } while (Take(','));
    if (!Take('}')) return std::nullopt;
    return End(fields);
  }

 private:
  std::optional<std::map<std::string, std::string>> End(std::map<std::string, std::string>& fields) {
    Blanks();
    if (m_Pos != m_Text.size()) return std::nullopt;
    return std::move(fields);
  }
  char Peek() const { return m_Pos < m_Text.size() ? m_Text[m_Pos] : '\0'; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++m_Pos;
    return true;
  }
  void Blanks() {
    while (Peek() == ' ' || Peek() == '\t' || Peek() == '\r') ++m_Pos;
  }
  std::optional<uint32_t> Hex4() {
    if (m_Pos + 4 > m_Text.size()) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = m_Text[m_Pos++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  }
  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (m_Pos < m_Text.size()) {
      const char c = m_Text[m_Pos++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = m_Text[m_Pos < m_Text.size() ? m_Pos++ : m_Pos];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          auto cp = Hex4();
          if (!cp) return std::nullopt;
          if (*cp >= 0xD800 && *cp < 0xDC00 && m_Text.compare(m_Pos, 2, "\\u") == 0) {
            m_Pos += 2;
            auto low = Hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
          } else if (*cp >= 0xD800 && *cp <= 0xDFFF) {
            *cp = 0xFFFD;
          }
          AppendUtf8(out, *cp);
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }
  std::optional<std::string> Number() {
    const size_t begin = m_Pos;
    while (m_Pos < m_Text.size() && std::string_view("+-0123456789.eE").find(m_Text[m_Pos]) != std::string_view::npos) ++m_Pos;
    if (m_Pos == begin) return std::nullopt;
    return m_Text.substr(begin, m_Pos - begin);
  }

  const std::string& m_Text;
  size_t m_Pos = 0;
};

}  // namespace

std::optional<std::map<std::string, std::string>> ParseRecord(const std::string& line) { return Parser(line).Object(); }

}  // namespace dadaz::cli
