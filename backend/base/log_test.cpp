#include "backend/base/log.h"

#include <gtest/gtest.h>

#include <vector>

#include "backend/base/mask_passwords.h"

namespace weir {
namespace {

TEST(MaskPasswordsTest, HidesThemAndNothingElse) {
  struct Case {
    const char* text;
    const char* masked;
  };
  for (const Case& c : {
           Case{"rtmp://user:secret@host/app", "rtmp://user:***@host/app"},
           Case{"rtsp://u:p@ss:w@host:554/x and http://a:b@c", "rtsp://u:***@host:554/x and http://a:***@c"},
           Case{"from 'rtsp://u:a|b'c<d@h/x' failed", "from 'rtsp://u:***@h/x' failed"},
           Case{"http://c/?u=rtmp://u:a|b@h|udp://c:1|d", "http://c/?u=rtmp://u:***@h|udp://c:1|d"},
           Case{"'udp://a:1','x' and y@z", "'udp://a:1','x' and y@z"},
           Case{"srt://h:9000?mode=caller&passphrase=abc&latency=20",
                "srt://h:9000?mode=caller&passphrase=***&latency=20"},
           Case{"http://h/a?access_token=x&key=y#f", "http://h/a?access_token=***&key=***#f"},
           Case{"URL #0 'udp://239.0.0.1:1234' is timeout", "URL #0 'udp://239.0.0.1:1234' is timeout"},
           Case{"http://host/a:b@c?monkey=1&keyframe=2", "http://host/a:b@c?monkey=1&keyframe=2"},
           Case{"http://cache/?u=rtmp://bob:pw@h/a", "http://cache/?u=rtmp://bob:***@h/a"},
           Case{"http://proxy/rtmp://bob:pw@h?token=1 x", "http://proxy/rtmp://bob:***@h?token=*** x"},
           Case{"http://http://u:pw@h/x, u://a:b@rtmp://c:d@h", "http://http://u:***@h/x, u://a:***@rtmp://c:***@h"},
           Case{"http://h/?token=a|p\"w'<x>&b=1;key=p?w#f e", "http://h/?token=***&b=1;key=***#f e"},
           Case{"://", "://"},
           Case{"mail a@b: x", "mail a@b: x"},
       }) {
    EXPECT_EQ(mask_passwords(c.text), c.masked);
  }
}

TEST(LogTest, GivesMaskedLinesAboveItsLevel) {
  std::vector<std::string> lines;
  set_log_sink([&](LogLevel, std::string_view name, std::string_view text) {
    lines.push_back(std::string(name) + "|" + std::string(text));
  });
  log(LogLevel::debug, "a", "dropped");
  log(LogLevel::info, "a", "rtmp://u:p@h\n");
  set_log_sink({});
  EXPECT_EQ(lines, std::vector<std::string>{"a|rtmp://u:***@h"});
}

}  // namespace
}  // namespace weir
