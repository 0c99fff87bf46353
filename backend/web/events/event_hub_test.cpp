#include "backend/web/events/event_hub.h"

#include <regex>

#include "backend/platform/sleep.h"
#include "backend/stream/manager/stream_manager.h"
#include "tests/support/stream_fixture.h"

namespace weir {
namespace {

using namespace std::chrono_literals;

class EventHubTest : public test::StreamFixture {
 protected:
  /// A subscriber that reads as soon as there is something.
  struct Reader {
    ~Reader() { task.kill(); }
    std::string text;
    Task task;
  };

  EventHubTest() {
    FigureFeed feed;
    feed.hold = [this] {
      ++holds;
      return std::shared_ptr<void>(this, [this](void*) { --holds; });
    };
    feed.next = []() -> Async<> { co_await sleep_to_next(1s); };
    feed.read = [this](const Stream& of) {
      ++reads;
      return figures[of.id];
    };
    hub = std::make_shared<EventHub>(std::move(feed));
    hub->start(manager);
    manager.streams = {{7, stream}, {8, std::make_shared<Stream>(8, conf)}};
    world.loop.settle();
  }
  ~EventHubTest() override {
    hub->end();
    world.loop.settle();
  }

  static Async<> read(std::unique_ptr<LiveBody> body, Reader& reader) {
    for (;;) {
      const std::vector<LiveSlice> slices = co_await body->next();
      for (const LiveSlice& slice : slices) reader.text += slice.bytes;
      if (slices.empty()) co_return;
    }
  }
  std::unique_ptr<Reader> subscribe(EventHub::Wish wish = {}) {
    auto reader = std::make_unique<Reader>();
    reader->task = spawn("reader", read(hub->subscribe(std::move(wish)), *reader));
    world.loop.settle();
    return reader;
  }
  static void tell(const std::string& text, long long id = 7, JournalKind kind = JournalKind::notice) {
    journal().record({.kind = kind, .stream_id = id, .text = text});
  }
  std::string take(Reader& reader) {
    world.loop.settle();
    return std::exchange(reader.text, {});
  }
  static std::string without_time(const std::string& text) {
    return std::regex_replace(text, std::regex("\"time\":\"[^\"]*\""), "T");
  }

  StreamManager manager;
  std::map<long long, EventFigures> figures;
  std::shared_ptr<EventHub> hub;
  int holds = 0;
  int reads = 0;
};

TEST_F(EventHubTest, NobodyListensAndNothingIsDone) {
  world.loop.advance(60s);
  EXPECT_EQ(reads, 0);
  auto reader = subscribe();
  world.loop.advance(2s);
  EXPECT_EQ(holds, 1);
  reader->task.kill();
  world.loop.advance(60s);
  EXPECT_EQ(holds, 0);
  EXPECT_LE(reads, 6);
}

TEST_F(EventHubTest, EntriesAreSentAtOnceAndOnlyThoseThatAreAskedFor) {
  auto all = subscribe();
  auto narrow = subscribe({.streams = std::vector<long long>{8, 9}});
  EXPECT_TRUE(take(*all).starts_with("retry: 2000\nid: "));
  take(*narrow);
  tell("running", 7, JournalKind::status);
  const std::string status = take(*all);
  EXPECT_NE(status.find("\nevent: status\ndata: {\"number\":"), std::string::npos) << status;
  world.loop.advance(50ms);
  tell("rtsp://u:secret@camera\n\nevent: forged", 8);
  const std::string notice = take(*all);
  EXPECT_NE(notice.find("event: journal\n"), std::string::npos) << notice;
  EXPECT_NE(notice.find("rtsp://u:***@camera\\n\\nevent: forged"), std::string::npos) << notice;
  EXPECT_EQ(take(*narrow), notice);
}

TEST_F(EventHubTest, FiguresAreSentOnceASecondAndOnlyWhatChanged) {
  figures[7] = {1.004, 25, std::nullopt, 3.14, 100, 2};
  ASSERT_TRUE(conf->set_json_conf("status", "running"));
  auto first = subscribe();
  take(*first);
  world.loop.advance(1s);
  EXPECT_EQ(without_time(take(*first)),
            "event: figures\ndata: {T,\"streams\":{\"7\":{\"status\":\"running\",\"speed\":1,\"fps\":25,\"cpu\":3.1,"
            "\"memory\":100,\"viewers\":2},\"8\":{\"status\":\"running\"}}}\n\n");
  figures[7] = {1.0001, 25, 2000.4, std::nullopt, 100, 3};
  auto second = subscribe();
  EXPECT_NE(take(*second).find("\"7\":{\"status\":\"running\",\"speed\":1,"), std::string::npos) << "what was before";
  auto other = subscribe({.streams = std::vector<long long>{8}});
  EXPECT_TRUE(without_time(take(*other)).ends_with("data: {T,\"streams\":{\"8\":{\"status\":\"running\"}}}\n\n"));
  world.loop.advance(1s);
  EXPECT_EQ(without_time(take(*first)),
            "event: figures\ndata: {T,\"streams\":{\"7\":{\"bitrate\":2000,\"cpu\":null,\"viewers\":3}}}\n\n");
  world.loop.advance(1s);
  EXPECT_EQ(take(*first), "") << "nothing changed";
  manager.streams.erase(8);
  world.loop.advance(1s);
  EXPECT_EQ(without_time(take(*first)), "event: figures\ndata: {T,\"streams\":{\"8\":null}}\n\n");
  take(*other);
  world.loop.advance(11s);
  EXPECT_EQ(take(*other), ":\n\n") << "a heartbeat";
}

TEST_F(EventHubTest, WhoComesBackInTimeMissesNothing) {
  const std::uint64_t before = journal().next_number() - 1;
  auto reader = subscribe();
  tell("first");
  reader->task.kill();
  world.loop.advance(110s);
  tell("second");
  const auto count = [](const std::string& text, const std::string& part) {
    const std::regex words(part);
    return std::distance(std::sregex_iterator(text.begin(), text.end(), words), {});
  };
  const std::tuple<std::uint64_t, int, int> cases[] = {
      {before, 2, 0}, {before + 1, 1, 0}, {before + 2, 0, 0}, {before - 1, 0, 1}, {before + 3, 0, 1}};
  for (const auto& [last, entries, resyncs] : cases) {
    auto again = subscribe({.last_number = last});
    const std::string text = take(*again);
    EXPECT_EQ(count(text, "event: journal"), entries) << text;
    EXPECT_EQ(count(text, "event: resync"), resyncs) << text;
    again->task.kill();
  }
  world.loop.advance(121s);
  tell("third");
  auto late = subscribe({.last_number = before + 2});
  EXPECT_EQ(count(take(*late), "event: resync"), 1);
}

TEST_F(EventHubTest, WhoDoesNotReadIsToldSoAndDropped) {
  for (const bool by_entries : {true, false}) {
    const std::unique_ptr<LiveBody> silent = hub->subscribe({});
    const auto next = [&] {
      std::string text;
      for (const LiveSlice& slice : world.loop.run(silent->next())) text += slice.bytes;
      return text;
    };
    EXPECT_TRUE(next().starts_with("retry:"));
    if (by_entries) {
      for (int i = 0; i < 2001; ++i) tell("x");
    } else {
      for (int i = 0; i < 7; ++i) {
        figures[7][0] = i;
        world.loop.advance(1s);
      }
    }
    EXPECT_EQ(next(), "event: resync\ndata: {}\n\n");
    EXPECT_EQ(next(), "");
  }
  EXPECT_EQ(hub->lost_subscribers(), 2U);
}

}  // namespace
}  // namespace weir
