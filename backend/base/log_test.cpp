#include "backend/base/log.h"

#include <gtest/gtest.h>

#include <string>

#include "backend/base/mask_passwords.h"

namespace weir {
namespace {

TEST(MaskPasswordsTest, HidesThemAndNothingElse) {
  using Case = std::pair<const char*, const char*>;
  for (const auto& [text, masked] : {
           Case{"rtmp://user:secret@host/app", "rtmp://user:***@host/app"},
           Case{"rtsp://u:p@ss:w@host:554/x and http://a:b@c", "rtsp://u:***@host:554/x and http://a:***@c"},
           Case{"http://c/?u=rtmp://u:a|b@h|udp://c:1|d", "http://c/?u=rtmp://u:***@h|udp://c:1|d"},
           Case{"'udp://a:1','x' and y@z", "'udp://a:1','x' and y@z"},
           Case{"srt://h:9000?mode=caller&passphrase=abc&latency=20",
                "srt://h:9000?mode=caller&passphrase=***&latency=20"},
           Case{"'[f=hls]/srv/a|[f=mpegts:passphrase=a\\\\:b&c\\]d:mode=x]srt://h:1?mode=caller|[key=k]udp://h'",
                "'[f=hls]/srv/a|[f=mpegts:passphrase=***:mode=x]srt://h:1?mode=caller|[key=***]udp://h'"},
           Case{"http://h/a?access_token=x&key=y#f", "http://h/a?access_token=***&key=***"},
           Case{"URL #0 'udp://239.0.0.1:1234' is timeout", "URL #0 'udp://239.0.0.1:1234' is timeout"},
           Case{"http://host/a:b@c?monkey=1&keyframe=2", "http://host/a:b@c?monkey=1&keyframe=2"},
           Case{"http://http://u:pw@h/x, u://a:b@rtmp://c:d@h", "http://http://u:***@h/x, u://a:***@rtmp://c:***@h"},
           Case{"http://h/?token=a|p\"w'<x>&b=1;key=p?w#f e", "http://h/?token=***&b=1;key=*** e"},
           Case{"to 'RTMPS://u:p@h:1935/live/s3cret?a=1': refused", "to 'RTMPS://u:***@h:1935/live/***': refused"},
           Case{"rtmp://h/live?x=1/key rtmp://h/live/", "rtmp://h/live?*** rtmp://h/live/"},
           Case{"srt://h:1?streamid=#!::u=me&mode=caller", "srt://h:1?streamid=***&mode=caller"},
           Case{"://", "://"},
       })
    EXPECT_EQ(mask_passwords(text), masked);
}

TEST(LogTest, WritesOneLineOfValidTextWithoutControlCharacters) {
  using Case = std::pair<const char*, const char*>;
  std::string written;
  set_log_sink([&](LogLevel, std::string_view name, std::string_view text) {
    written = std::string(name) + ": " + std::string(text);
  });
  for (const auto& [text, line] : {
           Case{"rtmp://u:p@h\n", "rtmp://u:***@h"},
           Case{"ValueError: x\n    raised at a.cpp:1", "ValueError: x | raised at a.cpp:1"},
           Case{"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
           Case{"caf\xC3\xA9 \xFF \xC2\x85 \xE2\x80\xA8 \xE2\x80\xAE \xF0\x9F\x93\xBA",
                "caf\xC3\xA9 \xEF\xBF\xBD \\xc2\\x85 \\xe2\\x80\\xa8 \\xe2\\x80\\xae \xF0\x9F\x93\xBA"},
       }) {
    log(LogLevel::info, "a\r\nrtmp://u:p@h", text);
    EXPECT_EQ(written, std::string("a\\x0d | rtmp://u:***@h: ") + line);
  }
  written.clear();
  log(LogLevel::debug, "a", "below the level");
  set_log_sink({});
  EXPECT_EQ(written, "");
}

}  // namespace
}  // namespace weir
