#include "backend/web/journal_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace weir {
namespace {

using namespace std::chrono_literals;

TEST(JournalJsonTest, ShowsWhatIsSetAndNoPassword) {
  JournalEntry entry;
  entry.number = 18;
  entry.time = WallTime(1500ms);
  entry.kind = JournalKind::ended;
  entry.stream_id = 7;
  entry.label = "News";
  entry.cycle = 3;
  entry.cause = Cause::exited;
  entry.exit_status = 0;
  entry.on_air_seconds = 12.34567;
  entry.text = "rtmp://user:secret@host: Connection refused";
  Value value = to_value(entry);
  EXPECT_EQ(value.at("description").get<std::string>().find("secret"), std::string::npos);
  value.erase("description");
  EXPECT_EQ(value, Value::parse(R"({"number": 18, "time": "1970-01-01T00:00:01.500Z", "kind": "ended", "stream": 7,
      "label": "News", "cycle": 3, "cause": "exited", "exit_status": 0, "on_air_seconds": 12.346,
      "text": "rtmp://user:***@host: Connection refused"})"));
  EXPECT_EQ(to_value({}).at("stream"), nullptr);
}

}  // namespace
}  // namespace weir
