// Received messages written as their senders write them, from a readable description: a leaf part
// is its type, transfer encoding, extra header lines and body bytes (encoded here as the sender
// encodes them: quoted-printable lines of at most 76 characters, base64 lines of 76); a container
// is its subtype and its parts. Line ends are CR LF throughout, as they travel.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace received {

inline std::string QuotedPrintable(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out, line;
  auto put = [&](const std::string& piece) {
    if (line.size() + piece.size() > 75) {
      out += line + "=\r\n";
      line.clear();
    }
    line += piece;
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      out += line + "\r\n";
      line.clear();
      ++i;
    } else if (b == '\n') {
      out += line + "\r\n";
      line.clear();
    } else if (b == '=' || b >= 0x7F || (b < 0x20 && b != '\t')) {
      put(std::string{'=', kHex[b >> 4], kHex[b & 15]});
    } else {
      put(std::string(1, static_cast<char>(b)));
    }
  }
  return out + line;
}

inline std::string Base64(std::string_view bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t column = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       (i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    if ((column += 4) == 76 && i + 3 < bytes.size()) {
      out += "\r\n";
      column = 0;
    }
  }
  return out;
}

// One entity: its header lines and its body, as they stand in the message.
struct Entity {
  std::string Headers;  // CR LF after each line
  std::string Body;
};

// A leaf part. encoding: "quoted-printable", "base64", or what goes in as it is ("7bit", "8bit").
inline Entity Leaf(const std::string& type, const std::string& encoding, std::string_view bytes,
                   const std::string& extra = {}) {
  Entity e;
  e.Headers = "Content-Type: " + type + "\r\n";
  if (!encoding.empty()) e.Headers += "Content-Transfer-Encoding: " + encoding + "\r\n";
  for (size_t at = 0; at < extra.size();) {
    const size_t end = extra.find('\n', at);
    e.Headers += extra.substr(at, end - at) + "\r\n";
    if (end == std::string::npos) break;
    at = end + 1;
  }
  e.Body = encoding == "quoted-printable" ? QuotedPrintable(bytes)
           : encoding == "base64"         ? Base64(bytes)
                                          : std::string(bytes);
  return e;
}

// A container of the subtype; each gets a boundary of its own.
inline Entity Multi(const std::string& subtype, const std::vector<Entity>& parts) {
  static int made = 0;
  const std::string boundary = "----=_Part_" + std::to_string(++made) + "_sender";
  Entity e;
  e.Headers = "Content-Type: multipart/" + subtype + ";\r\n\tboundary=\"" + boundary + "\"\r\n";
  e.Body = "This is a multi-part message in MIME format.\r\n";
  // The line end before a delimiter line belongs to the delimiter.
  for (const Entity& p : parts) e.Body += "\r\n--" + boundary + "\r\n" + p.Headers + "\r\n" + p.Body;
  e.Body += "\r\n--" + boundary + "--\r\n";
  return e;
}

// The whole message: its own header lines, then the entity's.
inline std::string Message(const Entity& e, const std::string& subject = "Test") {
  return "From: \"Sender\" <sender@example.com>\r\nTo: reader@example.com\r\nSubject: " + subject +
         "\r\nDate: Tue, 19 Dec 2023 10:00:00 +0300\r\nMIME-Version: 1.0\r\n" + e.Headers + "\r\n" + e.Body;
}

// Text in UTF-16 or UTF-32, each byte order, with and without a byte-order mark (a UTF-8 text here).
inline std::string Wide(std::string_view utf8, int unit, bool little, bool mark) {
  std::u32string chars;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    chars += c;
    i += n;
  }
  if (mark) chars.insert(chars.begin(), U'\xFEFF');
  std::string out;
  const auto put = [&](uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out += static_cast<char>(v >> (8 * (little ? k : bytes - 1 - k)) & 0xFF);
  };
  for (char32_t c : chars) {
    if (unit == 4) {
      put(c, 4);
    } else if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10), 2);
      put(0xDC00 + ((c - 0x10000) & 0x3FF), 2);
    } else {
      put(c, 2);
    }
  }
  return out;
}

// A small picture of each kind: a 3 x 2 GIF, a JPEG of 5 x 4 pixels (header up to its frame), a PNG.
inline std::string Gif() {
  return std::string("GIF89a\x03\x00\x02\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF!\xF9\x04\x01\x00\x00\x00\x00,"
                     "\x00\x00\x00\x00\x03\x00\x02\x00\x00\x02\x02\x84\x51\x00;",
                     43);
}
inline std::string Png() { return std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x00\x01\x00\x00\x00\x01", 24); }

// count x U+1F600, four UTF-8 and six LMBCS bytes each: names that outgrow the note's limit fast.
inline std::string Emoji(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "\xF0\x9F\x98\x80";
  return out;
}

// A name as a "filename*=UTF-8''" parameter carries it: letters, digits and dots as they are, every
// other byte as %XX.
inline std::string ExtendedParameter(std::string_view name) {
  std::string out;
  char hex[4];
  for (const unsigned char c : name) {
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += std::isalnum(c) || c == '.' ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return out;
}

}  // namespace received
