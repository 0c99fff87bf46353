#include "backend/web/web_application.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "backend/platform/helper_thread.h"
#include "backend/services/journal/journal_history.h"
#include "backend/web/access/secrets.h"
#include "backend/web/access/users_file.h"
#include "tests/support/fake_siblings.h"
#include "tests/support/time_zone.h"

namespace weir {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* news = R"({"label": "News", "input.0.url": "rtsp://user:secret@camera/1",
                                 "output": {"0": {"protocol": "hls", "playlist_name": "index.m3u8"}}})";

constexpr const char* no_input = R"({"input": {}, "output": {}})";

Async<Value> probe_nothing(Value input) {
  throw ValueError("nothing at " + to_text(input.at("url")));
  co_return Value();
}

class WebApplicationTest : public testing::Test {
 protected:
  WebApplicationTest() {
    from_now_on_.host = "localhost:8080";
    from_now_on_.client_address = "10.0.0.5";
    web_.set_ready(true);
  }

  /// A request under way.
  struct Exchange {
    Request request;
    Response response;
    Task task;
  };
  static Async<> answer(WebApplication& web, Exchange& exchange) {
    exchange.response = co_await web.answer(exchange.request);
  }
  std::unique_ptr<Exchange> begin(const std::string& method, const std::string& target, const std::string& body = {}) {
    auto exchange = std::make_unique<Exchange>();
    exchange->request = from_now_on_;
    exchange->request.method = method;
    exchange->request.target = *parse_target(target);
    exchange->request.body = body;
    exchange->task = spawn("request", answer(web_, *exchange));
    world_.loop.settle();
    return exchange;
  }
  // fsync runs on a real thread.
  Response finish(std::unique_ptr<Exchange> exchange) {
    EXPECT_TRUE(world_.loop.run_until([&] { return exchange->task.dead(); }, 10s));
    return std::move(exchange->response);
  }
  static std::string header(const Response& response, std::string_view name) {
    for (const auto& [key, value] : response.headers)
      if (key == name) return value;
    return {};
  }
  Response ask(const auto&... request) { return finish(begin(request...)); }
  /// No sync is done until the promise is kept.
  std::promise<void> hold_syncs() {
    std::promise<void> release;
    syncs_ = spawn("syncs", on_helper_thread([held = release.get_future().share()] { held.wait(); }));
    world_.loop.settle();
    return release;
  }
  Value broken_files() {
    Value files = Value::array();
    for (const Value& broken : get("/api/streams?broken=1")) files.push_back(broken.at("file"));
    return files;
  }
  Value get(const std::string& target) { return Value::parse(ask("GET", target).body); }
  void add(const std::string& form = news) { ASSERT_EQ(ask("POST", "/api/streams", form).status, 201); }
  void start_and_run() {
    ASSERT_EQ(ask("POST", "/api/streams/0/start").status, 200);
    world_.loop.advance(10ms);
    world_.child().print(test::progress_line("00:00:01"));
    world_.loop.settle();
  }
  static std::string path(const std::string& name) { return join_path(Config::STREAM_DIRECTORY, name); }
  static void write(const std::string& to, const std::string& content) { std::ofstream(to) << content; }

  Request from_now_on_;  ///< what all requests have
  test::FakeSiblings world_;
  ServerStreamManager manager_;
  Task syncs_;
  HlsWindows windows_;
  JournalHistory history_{world_.directory.path() / "journal.db", {}};
  WebApplication web_{
      manager_,
      world_.profiles,
      windows_,
      history_,
      probe_nothing,
      {.viewers = {.per_stream = 1}, .trusted_proxies = {}, .access = {.data = world_.directory.path()}}};
};

TEST_F(WebApplicationTest, ANewStreamIsStoppedSavedAndListed) {
  add();
  EXPECT_EQ(Value::parse(read_file(path("0.conf"), 1 << 20)).at("status"), "stopped");
  const Value record = get("/api/streams").at(0);
  EXPECT_EQ(record.at("url_info").at("inputs").at(0), "rtsp://user:***@camera/1");
  EXPECT_EQ(get("/api/streams/0"), record);
  EXPECT_EQ(get("/api/streams/0/config").at("input").at("0").at("url"), "rtsp://user:secret@camera/1");
  EXPECT_EQ(get("/api/streams/0/urls").at(0), "http://localhost:8080/0/index.m3u8");
}

TEST_F(WebApplicationTest, WhatIsRefusedChangesNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"streams", R"({"label": "no input"})"},
      {"streams", R"({"a..b": 7, "input": {}, "output": {}})"},
      {"streams", R"({"profile": "77", "input": {}, "output": {}})"},
      {"batch/start", R"({"ids": "0"})"},
      {"batch/delete", R"({"ids": [0, 0.5]})"},
      {"batch/delete", R"({"ids": [0, " 1"]})"},
      {"batch/start", R"({"ids": [], "interval": 3600.5})"},
      {"batch/restart", R"({"ids": [], "log_format": "{id:>9999999}"})"},
      {"profiles", R"({"id": 3})"},
  };
  for (const auto& [target, body] : cases)
    EXPECT_EQ(ask("POST", std::string("/api/") + target, body).status, 400) << body;
  EXPECT_EQ(manager_.stream_next_id, 0);
}

TEST_F(WebApplicationTest, AFormIsAnsweredWithAllFindingsAndACheckChangesNothing) {
  add();
  const Value document = get("/api/streams/0/config");
  const Response refusal =
      ask("PATCH", "/api/streams/0", R"({"audio.bitrate": "fast", "input.0.url": "htp://u:pw@h"})");
  EXPECT_EQ(refusal.status, 400);
  EXPECT_EQ(Value::parse(refusal.body).at("findings").size(), 2U) << refusal.body;
  const Value preview = Value::parse(ask("PATCH", "/api/streams/0?check=1", R"({"label": "S", "video.fps": 5})").body);
  EXPECT_EQ(preview.at("command").at(0), "transcoder");
  EXPECT_EQ(preview.at("takes_effect").at("label"), "at once");
  EXPECT_EQ(preview.at("takes_effect").at("video.fps"), "when the stream is started");
  EXPECT_EQ(ask("POST", "/api/streams?check=1", news).status, 200);
  EXPECT_EQ(get("/api/streams/0/config"), document);
  EXPECT_EQ(manager_.stream_next_id, 1);
}

TEST_F(WebApplicationTest, ACheckTellsTheNextTimesOfTheTimetableInTheServersTime) {
  const test::TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
  add();
  const auto next = [&](const char* form) {
    return to_json(Value::parse(ask("PATCH", "/api/streams/0?check=1", form).body).at("timetable"));
  };
  EXPECT_EQ(next(R"({"label": "S"})"), R"({"restart":[],"switch":[]})");
  EXPECT_EQ(next(R"({"input.switch": {"hours": "3", "minutes": "30", "weekdays": "0,3"}})"),
            R"({"restart":[],"switch":["2019-12-23T03:30:00+01:00","2019-12-26T03:30:00+01:00",)"
            R"("2019-12-30T03:30:00+01:00","2020-01-02T03:30:00+01:00","2020-01-06T03:30:00+01:00"]})");
}

TEST_F(WebApplicationTest, WhatCanNotBeWrittenStaysAsItWas) {
  add();
  fs::create_directory(path("0.conf.tmp"));  // its file can't be written
  EXPECT_EQ(ask("PATCH", "/api/streams/0", R"({"label": "Sport", "input.1.url": "udp://b"})").status, 500);
  EXPECT_EQ(get("/api/streams/0").at("label"), "News");
  EXPECT_EQ(get("/api/streams/0").at("url_info").at("inputs").size(), 1U);

  const fs::path file = world_.profiles.path(1);
  fs::create_directory(file.parent_path());
  ASSERT_EQ(ask("POST", "/api/profiles", R"({"name": "P"})").status, 201);
  fs::remove(file);
  fs::create_directory(file);
  ASSERT_EQ(ask("PATCH", "/api/profiles/1", R"({"name": "Q"})").status, 200);
  EXPECT_EQ(ask("POST", "/api/profiles/1/apply").status, 500);
  EXPECT_EQ(get("/api/profiles/1").at("name"), "P");
  EXPECT_EQ(get("/api/profiles/1").at("draft").at("name"), "Q");

  std::promise<void> release = hold_syncs();
  auto addition = begin("POST", "/api/profiles", R"({"name": "R"})");
  fs::rename(file.parent_path(), world_.directory.path() / "elsewhere");
  release.set_value();
  EXPECT_EQ(finish(std::move(addition)).status, 500);
  EXPECT_EQ(get("/api/profiles").size(), 1U) << "what was not synced is taken back";
  EXPECT_EQ(ask("DELETE", "/api/profiles/1").status, 204);
  EXPECT_NE(world_.log_lines.back().find("Failed to sync"), std::string::npos);
}

TEST_F(WebApplicationTest, NoAnswerShowsAPassword) {
  EXPECT_EQ(ask("GET", "/api/probe?url=rtsp://user:secret@camera/1").body,
            "{\"error\":\"nothing at rtsp://user:***@camera/1\"}\n");
}

TEST_F(WebApplicationTest, ARecordThatCannotBeMadeHidesNoOther) {
  add();
  add();
  // Set behind the document's checks: the address of the output can't be made any more.
  ASSERT_TRUE(manager_.streams.at(0)->conf->set_json_conf("output.0.playlist_name", 7));
  const Value records = get("/api/streams");
  EXPECT_EQ(records.at(0).at("status"), "stopped");
  EXPECT_TRUE(records.at(0).contains("error"));
  EXPECT_EQ(records.at(1).at("url_info").at("outputs").size(), 1U);
  EXPECT_EQ(get("/api/streams/0"), records.at(0));
}

TEST_F(WebApplicationTest, OnlyStreamsAreReachedThroughAProxyOrUnderAnotherName) {
  add();
  start_and_run();
  const std::tuple<const char*, const char*, bool, int> cases[] = {
      {"/api/streams", "localhost", false, 200},       {"/api/streams", "localhost", true, 403},
      {"/api/streams", "rebound.example", false, 403}, {"/healthz", "rebound.example", false, 200},
      {"/0/index.m3u8", "weir.example", true, 503},    {"/stream/0/a.ts", "weir.example", true, 404},
  };
  for (const auto& [target, host, forwarded, status] : cases) {
    from_now_on_.host = host;
    from_now_on_.forwarded = forwarded;
    EXPECT_EQ(ask("GET", target).status, status) << target << " " << host;
  }
}

TEST_F(WebApplicationTest, PublishesTheFilesOfAStreamAndNothingElse) {
  add();
  EXPECT_EQ(ask("GET", "/0/index.m3u8").status, 404);  // stopped
  start_and_run();
  EXPECT_FALSE(header(ask("GET", "/0/index.m3u8"), "Retry-After").empty());
  const std::string hls = get_hls_path(0, "");
  const long long first = windows_.begin_cycle(0, {.segment_time = 4, .list_size = 6, .renditions = {{}}}).at(0);
  write(hls + "playlist_0.m3u8",
        fmt::format("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:{0}\n#EXTINF:4,\nplaylist_0_{0}.ts\n", first));
  write(hls + fmt::format("playlist_0_{}.ts", first), "0123456789");
  write(hls + "playlist_0_7.ts", "0123456789");
  write(hls + "playlist_0.m3u8.tmp", "half");
  fs::create_symlink("/etc/passwd", hls + "evil.ts");
  fs::create_directory(hls + "folder.ts");
  from_now_on_.range = "bytes=2-4";
  EXPECT_EQ(ask("GET", "/0/playlist_0_7.ts").file->size, 3U);
  EXPECT_EQ(ask("HEAD", "/0/playlist_0_7.ts").file->size, 10U);
  from_now_on_.range.clear();
  const std::string media = ask("GET", "/0/playlist_0.m3u8").body;
  EXPECT_NE(media.find(fmt::format("\nplaylist_0_{}.ts\n", first)), std::string::npos) << media;
  const std::string master = ask("GET", "/0/index.m3u8").body;
  EXPECT_NE(master.find("BANDWIDTH=20\nplaylist_0.m3u8\n"), std::string::npos) << master;
  for (const char* target : {"/0/evil.ts", "/0/folder.ts", "/0/playlist_0.m3u8.tmp", "/0/gone.ts", "/1/index.m3u8",
                             "/x/index.m3u8", "/-0/index.m3u8", "/99999999999999999999/index.m3u8"})
    EXPECT_EQ(ask("GET", target).status, 404) << target;
  const Value clients = get("/api/streams/0").at("client_info").at("0").at("clients");
  EXPECT_EQ(clients.size(), 1U);
  EXPECT_EQ(clients.at(0).at("addr"), "10.0.0.5");
  from_now_on_.client_address = "10.0.0.6";
  EXPECT_EQ(ask("GET", "/0/index.m3u8").status, 503) << "one viewer is allowed";
  from_now_on_.client_address = "10.0.0.5";
  world_.loop.advance(32s);
  EXPECT_EQ(get("/api/streams/0").at("client_info").at("0").at("clients").size(), 0U);
  ASSERT_TRUE(manager_.streams.at(0)->conf->set_json_conf("output.0.protocol", "file"));
  EXPECT_TRUE(ask("GET", "/0/playlist_0.m3u8").body.ends_with("#EXT-X-ENDLIST\n")) << "no run has the output any more";
  world_.loop.advance(31s);
  EXPECT_EQ(ask("GET", "/0/playlist_0.m3u8").status, 404);
}

TEST_F(WebApplicationTest, AStreamWithAccessByLinkIsWatchedWithAValidTokenOnly) {
  add();
  add();
  ASSERT_EQ(ask("PATCH", "/api/streams/0", R"({"access": "link"})").status, 200);
  start_and_run();
  const Value link = Value::parse(ask("POST", "/api/streams/0/links", R"({"expires": 60, "name": "Press"})").body);
  const std::string token = link.at("token");
  EXPECT_EQ(link.at("urls").at(0), "http://localhost:8080/0/" + token + "/index.m3u8");
  EXPECT_FALSE(get("/api/streams/0/links").at(0).contains("token"));
  const std::pair<std::string, int> cases[] = {{"/0/index.m3u8", 403},
                                               {"/0/playlist_0_7.ts", 403},
                                               {"/stream/0/a.ts", 403},
                                               {"/0/access", 403},
                                               {"/0/x/index.m3u8", 403},
                                               {"/0/" + token + "/index.m3u8", 503},
                                               {"/stream/0/" + token + "/a.ts", 404},
                                               {"/0/" + token + "/access", 204},
                                               {"/1/access", 204},
                                               {"/9/access", 403},
                                               {"/1/" + token + "/access", 403},
                                               {"/0/" + token + "/x/index.m3u8", 404}};
  for (const auto& [target, status] : cases) EXPECT_EQ(ask("GET", target).status, status) << target;
  EXPECT_EQ(ask("DELETE", "/api/streams/1/links/1").status, 404);
  EXPECT_EQ(ask("DELETE", "/api/streams/0/links/1").status, 204);
  EXPECT_EQ(ask("GET", "/0/" + token + "/index.m3u8").status, 403);
}

TEST_F(WebApplicationTest, ABrokenFileKeepsNoOtherStreamOffTheAir) {
  write(path("0.conf"), no_input);
  write(path("1.conf"), R"({"input": {}, "output": {"2": {"protocol": "hls", "playlist_name": "x"}}})");
  write(path("1.conf.broken"), "earlier");
  write(path("2.conf"), "{");
  write(path("99999999999999999999.conf"), no_input);
  write(path("00.conf"), no_input);
  write(path("4.conf"), "{}");
  write(path("7.conf"), "[]");
  fs::create_directory(path("5.conf"));
  write(path("6.conf"), std::string((1 << 20) + 1, ' '));
  EXPECT_TRUE(world_.loop.run(manager_.init()));
  EXPECT_EQ(manager_.streams.size(), 1U);
  EXPECT_TRUE(fs::exists(path("0.conf")) != fs::exists(path("00.conf"))) << "one stream, one file";
  for (const char* name : {"0.conf.broken", "00.conf.broken"}) fs::remove(path(name));
  EXPECT_TRUE(std::ranges::count(world_.log_lines, "error Weir: 4.conf: Invalid input"));
  EXPECT_EQ(broken_files(),
            Value::parse(R"(["1.conf.broken", "1.conf.broken.1", "2.conf", "4.conf", "5.conf", "6.conf", "7.conf",
                             "99999999999999999999.conf"])"));
  add(no_input);
  EXPECT_TRUE(fs::exists(path("1.conf")));
  add(no_input);
  EXPECT_EQ(read_file(path("2.conf.broken"), 99), "{");
  EXPECT_EQ(manager_.stream_next_id, 3);
}

TEST_F(WebApplicationTest, ABrokenFileThatLoadsNamesANumberThatIsAndStaysFree) {
  add(no_input);
  for (const char* name : {"0.conf.broken", "0.conf.broken.1", "1.conf.broken"}) write(path(name), no_input);
  const Value files = get("/api/streams?broken=1");
  EXPECT_EQ(files, get("/api/streams?broken=1")) << "the advice stands";
  add(no_input);
  for (const Value& broken : files) {
    const std::string reason = broken.at("reason").get<std::string>();
    const std::string name = reason.substr(0, reason.find(".conf") + 5).substr(reason.find("rename it to ") + 13);
    EXPECT_FALSE(fs::exists(path(name))) << reason;
    fs::rename(path(broken.at("file").get<std::string>()), path(name));
  }
  const Task retries = spawn("retries", manager_.retry_missing_streams());
  world_.loop.advance(30s);
  EXPECT_EQ(manager_.streams.size(), 5U);
  retries.kill();
}

TEST_F(WebApplicationTest, AFileThatTheSystemFailsKeepsItsNameAndIsTriedAgain) {
  const std::string active = R"({"status": "running", "profile": "05", "input": {}, "output": {}})";
  world_.add_profile(5, Value::object());
  write(path("0.conf"), no_input);
  write(path("1.conf"), active);
  const std::string directory = std::exchange(Config::MMCB_DIRECTORY, path("0.conf"));
  EXPECT_TRUE(world_.loop.run(manager_.init()));
  EXPECT_TRUE(manager_.nothing_could_be_loaded());
  EXPECT_EQ(broken_files(), Value::parse(R"(["0.conf", "1.conf"])"));

  Config::MMCB_DIRECTORY = directory;
  write(path("1.conf"), active);
  fs::create_directory(path("1.conf.tmp"));  // its file can't be written
  const Task retries = spawn("retries", manager_.retry_missing_streams());
  world_.loop.advance(30s);
  EXPECT_FALSE(manager_.nothing_could_be_loaded());
  EXPECT_EQ(broken_files(), Value::parse(R"(["1.conf"])"));
  EXPECT_EQ(ask("DELETE", "/api/profiles/5").status, 409) << "the stream needs its profile once it is loaded";
  add(no_input);
  EXPECT_EQ(manager_.streams.count(1), 0U) << "the id is kept, too";
  EXPECT_EQ(read_file(path("1.conf"), 99), active);

  fs::remove(path("1.conf.tmp"));
  world_.loop.advance(31s);
  EXPECT_EQ(broken_files(), Value::array());
  EXPECT_EQ(world_.children.size(), 1U);
  EXPECT_EQ(manager_.get_stream(1)->get_status(), "starting");
  retries.kill();
}

TEST_F(WebApplicationTest, ADeletionLeavesNothingAndAnAdditionThatCannotBeSyncedIsTakenBack) {
  for (const bool added : {true, false}) {
    if (!added) add();
    const auto id = std::to_string(added ? manager_.stream_next_id : manager_.stream_next_id - 1);
    std::promise<void> release = hold_syncs();
    auto exchange = added ? begin("POST", "/api/streams", news) : begin("DELETE", "/api/streams/" + id);
    ASSERT_FALSE(exchange->task.dead());
    if (added) {
      fs::remove(path(id + ".conf"));
      fs::create_symlink("nowhere", path(id + ".conf"));
    } else {
      fs::rename(Config::STREAM_DIRECTORY, world_.directory.path() / "elsewhere");
    }
    release.set_value();
    EXPECT_EQ(finish(std::move(exchange)).status, added ? 500 : 204);
    EXPECT_TRUE(manager_.streams.empty());
    for (const std::string& rest : {path(id + ".conf"), get_hls_path(0, "../" + id), Config::MMCB_DIRECTORY + "/" + id})
      EXPECT_FALSE(fs::exists(fs::symlink_status(rest))) << rest;
  }
  EXPECT_NE(world_.log_lines.back().find("Failed to sync"), std::string::npos);
}

TEST_F(WebApplicationTest, AChangeOfAStreamThatIsDeletedMeanwhileIsNotFound) {
  add();
  std::promise<void> release = hold_syncs();
  auto change = begin("PATCH", "/api/streams/0", R"({"label": "Sport"})");
  auto deletion = begin("DELETE", "/api/streams/0");
  release.set_value();
  EXPECT_EQ(finish(std::move(change)).status, 404);
  EXPECT_EQ(finish(std::move(deletion)).status, 204);
}

TEST_F(WebApplicationTest, TheHistoryOfAStreamIsShownAndThatOfADeletedOneStaysReadable) {
  EXPECT_EQ(ask("GET", "/api/history").status, 503) << "not opened";
  world_.loop.run(history_.start());
  add();
  start_and_run();
  world_.child().exit(1);
  world_.loop.advance(1s);
  const Value rows = get("/api/streams/0/history");
  EXPECT_EQ(rows.at(0).at("cause"), "exited");
  const std::string before = std::to_string(rows.at(0).at("number").get<int>());
  EXPECT_EQ(get("/api/streams/0/history?limit=1&before=" + before).at(0), rows.at(1));
  EXPECT_EQ(get("/api/streams/0/timeline").at("intervals").back().at("status"), "restarting");
  EXPECT_EQ(get("/api/streams/0").at("history").at("restarts").at("hour"), Value::parse(R"({"exited": 1})"));
  ASSERT_EQ(ask("POST", "/api/streams/0/stop").status, 200);
  world_.loop.settle();
  ASSERT_EQ(ask("DELETE", "/api/streams/0").status, 204);
  EXPECT_EQ(ask("GET", "/api/streams/0/history").status, 404);
  EXPECT_EQ(get("/api/history?stream=0").size(), rows.size() + 2) << "stopped, deleted";
}

TEST_F(WebApplicationTest, ManyTagsFilterTheListToStreamsThatHaveAllOfThem) {
  add(R"({"label": "A", "input": {}, "output": {}, "tags": ["news", "hd"]})");
  add(R"({"label": "B", "input": {}, "output": {}, "tags": ["news"]})");
  add(R"({"label": "C", "input": {}, "output": {}})");
  for (const auto& [query, expected] :
       {std::pair("", "ABC"), {"?tag=news", "AB"}, {"?tag=hd&tag=news", "A"}, {"?tag=hd&tag=old", ""}}) {
    std::string labels;
    for (const Value& record : get(std::string("/api/streams") + query))
      labels += record.at("label").get<std::string>();
    EXPECT_EQ(labels, expected) << query;
  }
}

TEST_F(WebApplicationTest, SeriesAreAlignedAndHaveGapsWhereNothingRan) {
  add();
  const Task sampler = spawn("sampler", web_.sample());
  start_and_run();
  world_.loop.advance(25s);
  const Value answer = get("/api/streams/0/series?names=fps,%20memory");
  EXPECT_EQ(answer.at("to"), "2019-12-20T00:00:20.000Z");
  EXPECT_EQ(answer.at("from"), "2019-12-19T23:00:30.000Z");
  const Value& fps = answer.at("series").at("fps");
  ASSERT_EQ(fps.size(), 360u);
  EXPECT_EQ(Value(fps.end() - 3, fps.end()), Value::array({nullptr, 25, 25}));
  sampler.kill();
  world_.loop.settle();
}

TEST_F(WebApplicationTest, TheSystemShowsItsDisksAndTheLoopsLongestTurn) {
  Config::FFMPEG = "/bin/echo";
  std::filesystem::create_directories(Config::HLS_DIRECTORY);
  Config::UPLOAD_DIRECTORY = world_.directory.path() / "absent";
  // Disks are looked at on threads of their own.
  const auto get_system = [this] {
    auto exchange = begin("GET", "/api/system");
    for (int i = 0; i < 2000 && !exchange->task.dead(); ++i) {
      world_.loop.advance(20ms);
      std::this_thread::sleep_for(1ms);
    }
    return Value::parse(finish(std::move(exchange)).body);
  };
  const Value system = get_system();
  EXPECT_GT(system.at("disks").at("hls").at("total_bytes"), 0) << system;
  EXPECT_EQ(system.at("disks").at("recordings").at("error"), "the file system cannot be read");
  const Task slow = spawn("slow", []() -> Async<> {
    std::this_thread::sleep_for(30ms);
    co_return;
  }());
  world_.loop.settle();
  EXPECT_GE(get_system().at("loop").at("longest_turn_ms"), 30);
  EXPECT_EQ(ask("DELETE", "/api/system/longest").status, 204);
  EXPECT_LT(get_system().at("loop").at("longest_turn_ms"), 30);
}

TEST_F(WebApplicationTest, OnlyItsStateCanBeAskedUntilItIsReadyAndItIsNotWithoutAWritableDataDirectory) {
  web_.set_ready(false);
  EXPECT_EQ(ask("GET", "/healthz").status, 200);
  EXPECT_EQ(ask("GET", "/readyz").status, 503);
  EXPECT_EQ(ask("POST", "/api/streams", news).status, 503);
  web_.set_ready(true);
  fs::rename(Config::STREAM_DIRECTORY, world_.directory.path() / "elsewhere");
  EXPECT_NE(ask("GET", "/readyz").body.find("No such file or directory"), std::string::npos);
  fs::rename(world_.directory.path() / "elsewhere", Config::STREAM_DIRECTORY);
  EXPECT_EQ(ask("GET", "/readyz").status, 503) << "looked at each 5 s only";
  world_.loop.advance(5s);
  EXPECT_EQ(ask("GET", "/readyz").status, 200);
  EXPECT_TRUE(fs::is_empty(Config::STREAM_DIRECTORY));
}

TEST_F(WebApplicationTest, AnotherStatusIsNotAnotherDocument) {
  add();
  from_now_on_.if_none_match = "W/\"x\", " + header(ask("GET", "/api/streams/0/config"), "ETag");
  start_and_run();
  EXPECT_EQ(ask("GET", "/api/streams/0/config").status, 304);
}

TEST_F(WebApplicationTest, ACopyOfARunningStreamIsStoppedAndHasItsSecrets) {
  add();
  start_and_run();
  EXPECT_EQ(ask("POST", "/api/streams/0/copy", R"({"label": "B"})").status, 201);
  const Value copy = get("/api/streams/1/config");
  EXPECT_EQ(copy.at("status"), "stopped");
  EXPECT_EQ(copy.at("input"), get("/api/streams/0/config").at("input"));
}

TEST_F(WebApplicationTest, WhatTheRunningCycleDoesOtherwiseIsPendingUntilTheNextOne) {
  add();
  const auto change = [this](const char* form) {
    return Value::parse(ask("PATCH", "/api/streams/0", form).body).at("pending");
  };
  EXPECT_EQ(change(R"({"video.bitrate": 900})"), Value::array()) << "nothing runs";
  start_and_run();
  EXPECT_EQ(change(R"({"video.bitrate": 1000, "input.0.url": "udp://b"})"), Value({"input.0.url", "video.bitrate"}));
  ASSERT_EQ(ask("POST", "/api/streams/0/restart").status, 200);
  world_.loop.advance(10s);
  EXPECT_EQ(get("/api/streams/0").at("pending"), Value::array());
}

TEST_F(WebApplicationTest, ABatchCallAnswersForEachStreamWhetherItWasAccepted) {
  for (int i = 0; i < 3; ++i) add();
  const auto ask_batch = [this](const std::string& what, const std::string& more = {}) {
    const std::string form = R"({"ids": [0, "1", 9], "interval": 0)" + more + "}";
    const Value answer = Value::parse(ask("POST", "/api/batch/" + what, form).body);
    std::string outcome;
    for (const Value& result : answer.at("results")) outcome += result.at("ok") ? "+" : "-";
    return outcome;
  };
  EXPECT_EQ(ask_batch("start"), "++-");
  EXPECT_EQ(ask_batch("start"), "---") << "they start already";
  EXPECT_EQ(ask_batch("patch", R"(, "form": {"label.x": 1})"), "---");
  EXPECT_EQ(ask_batch("delete"), "---") << "they are active";
  EXPECT_EQ(ask_batch("stop"), "++-");
  world_.loop.advance(5s);
  EXPECT_EQ(ask_batch("restart"), "---") << "they are stopped";
  EXPECT_EQ(ask_batch("delete"), "++-");
  EXPECT_EQ(get("/api/streams").size(), 1U);
}

TEST_F(WebApplicationTest, APostThatIsSentAgainWithItsKeyIsDoneOnce) {
  from_now_on_.idempotency_key = "a";
  fs::create_directory(path("0.conf.tmp"));  // its file can't be written
  EXPECT_EQ(ask("POST", "/api/streams", news).status, 500);
  fs::remove(path("0.conf.tmp"));
  std::promise<void> release = hold_syncs();
  auto first = begin("POST", "/api/streams", news);
  EXPECT_EQ(ask("POST", "/api/streams", news).status, 409) << "it is being answered";
  release.set_value();
  EXPECT_EQ(finish(std::move(first)).status, 201) << "a failure of the server can be tried again";
  add();
  EXPECT_EQ(manager_.streams.size(), 1U);
  from_now_on_.client_address = "10.0.0.6";
  add();
  EXPECT_EQ(manager_.streams.size(), 2U) << "another client";
  world_.loop.advance(25h);
  add();
  EXPECT_EQ(manager_.streams.size(), 3U) << "a day later it is a new one";
  for (int i = 0; i < 1001; ++i) {
    from_now_on_.idempotency_key = std::to_string(i);
    ASSERT_EQ(ask("POST", "/api/streams", "").status, 400);
  }
  from_now_on_.idempotency_key = "a";
  add();
  EXPECT_EQ(manager_.streams.size(), 4U) << "the oldest is forgotten";
}

TEST_F(WebApplicationTest, AViewerSeesNoSecretAndATokenIsOneClientAtAnyAddress) {
  add();
  UsersFile(world_.directory.path()).change([](UserList& list) {
    list.add(User{"anna", Role::admin, "x"});
    for (const Role role : {Role::viewer, Role::operator_})
      list.add(ApiToken{std::string(to_word(role)), role, hash_secret(to_word(role)), {}});
  });
  const auto be = [&](const std::string& token) { from_now_on_.authorization = "Bearer " + token; };
  be("operator");
  const Response real = ask("GET", "/api/streams/0/config");
  EXPECT_NE(real.body.find("user:secret@"), std::string::npos);
  be("viewer");
  const Response masked = ask("GET", "/api/streams/0/config");
  EXPECT_NE(masked.body.find("user:***@"), std::string::npos);
  EXPECT_EQ(masked.body.find("secret"), std::string::npos);
  EXPECT_NE(header(masked, "ETag"), header(real, "ETag"));

  from_now_on_.idempotency_key = "a";
  be("operator");
  add();
  from_now_on_.client_address = "10.0.0.6";
  add();
  EXPECT_EQ(manager_.streams.size(), 2U) << "the same client";
  be("viewer");
  EXPECT_EQ(ask("POST", "/api/streams", news).status, 403);
}

TEST_F(WebApplicationTest, AChangedProfileReachesItsStreamsWhenItIsApplied) {
  world_.add_profile(5, Value::parse(R"({"video": {"bitrate": 1000}})"));
  add(R"({"profile": "5", "input.0.url": "udp://a",
          "output": {"0": {"protocol": "hls", "playlist_name": "index.m3u8"}}})");
  add(R"({"input": {}, "output": {}})");
  start_and_run();
  EXPECT_EQ(get("/api/profiles/5").at("users"), Value::parse("[0]"));
  EXPECT_EQ(get("/api/profiles").at(0).at("users"), Value::parse("[0]"));
  EXPECT_EQ(get("/api/streams/0").at("profile"), 5);
  EXPECT_EQ(get("/api/streams/1").at("profile"), Value());
  const auto bitrate = [&] { return get("/api/streams/0/config").at("video").at("bitrate"); };
  const Response changed = ask("PATCH", "/api/profiles/5", R"({"video.bitrate": 2000})");
  EXPECT_EQ(Value::parse(changed.body).at("pending"), Value({"video.bitrate"})) << changed.body;
  ASSERT_EQ(ask("PATCH", "/api/streams/0", R"({"label": "Sport"})").status, 200);
  EXPECT_EQ(bitrate(), 1000);

  const std::string too_long(200'000, 'x');  // for an argument of the stream's transcoder
  ASSERT_EQ(ask("PATCH", "/api/profiles/5", fmt::format(R"({{"note": "{}"}})", too_long)).status, 200);
  const Response refused = ask("POST", "/api/profiles/5/apply");
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("stream 0: "), std::string::npos) << refused.body;
  EXPECT_EQ(bitrate(), 1000);
  ASSERT_EQ(ask("PATCH", "/api/profiles/5", R"({"note": null})").status, 200);

  const Response applied = ask("POST", "/api/profiles/5/apply", R"({"restart": true, "interval": 0})");
  EXPECT_EQ(Value::parse(applied.body).at("results"),
            Value::parse(R"([{"id": 0, "ok": true, "changed": ["video.bitrate"], "pending": ["video.bitrate"]}])"));
  EXPECT_EQ(bitrate(), 2000);
  EXPECT_FALSE(get("/api/profiles/5").contains("draft"));
  world_.loop.advance(10ms);
  EXPECT_EQ(get("/api/streams/0").at("pending"), Value::array()) << "it is restarted";
}

TEST_F(WebApplicationTest, NoTwoProfilesGetOneName) {
  world_.add_profile(5, Value::object());
  world_.add_profile(6, Value::object());  // stored before names were unique
  const std::tuple<const char*, const char*, const char*, int> cases[] = {
      {"POST", "/api/profiles", R"({"name": " P"})", 400},
      {"PATCH", "/api/profiles/6", R"({"audio.codec": "aac"})", 200},
      {"PATCH", "/api/profiles/6", R"({"name": "Q"})", 200},
      {"POST", "/api/profiles", R"({"name": "Q"})", 400},
      {"PATCH", "/api/profiles/6", R"({"name": "P"})", 400},
      {"DELETE", "/api/profiles/6/draft", "", 204},
      {"POST", "/api/profiles", R"({"name": "Q"})", 201},
      {"PATCH", "/api/profiles/6", R"({"name": "Q"})", 400},
  };
  for (const auto& [method, target, body, status] : cases) {
    const Response response = ask(method, target, body);
    EXPECT_EQ(response.status, status) << method << target << body << response.body;
    if (status == 400) EXPECT_EQ(Value::parse(response.body).at("findings").at(0).at("key"), "name");
  }
}

TEST_F(WebApplicationTest, AProbeLooksIntoWhatADocumentMayReadOnly) {
  const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
      // the key of the finding; none: it is probed
      {"GET", "/api/probe?url=/etc/passwd", "", "url"},
      {"GET", "/api/probe?url=file:///etc/passwd", "", "url"},
      {"GET", "/api/probe", "", "url"},
      {"POST", "/api/probe", R"({"url": "file:/etc/passwd", "format": "mpegts"})", "url"},
      {"POST", "/api/probe", R"({"url": "rtsp://user:***@camera/1"})", "url"},
      {"POST", "/api/probe", R"({"url": "udp://a:1", "options": {"dump_to": "x"}})", "options.dump_to"},
      {"POST", "/api/probe", R"({"url": "udp://a:1", "format": "mpegts", "options": {"rw_timeout": 5}})", ""},
  };
  for (const auto& [method, target, body, key] : cases) {
    const Value answer = Value::parse(ask(method, target, body).body);
    if (*key)
      EXPECT_EQ(answer.at("findings").at(0).at("key"), key) << answer;
    else
      EXPECT_EQ(answer.at("error"), "nothing at udp://a:1");
  }
}

// What of a server an export holds, and its files.
struct Everything {
  nlohmann::json exported;  // whatever the order of members
  std::set<std::string> files;
  bool operator==(const Everything&) const = default;
};

class ImportTest : public WebApplicationTest {
 protected:
  ImportTest() {
    world_.add_profile(5, Value::parse(R"({"video": {"bitrate": "1000"}})"));
    for (const char* label : {"News", "Sport"})
      add(fmt::format(R"({{"label": "{}", "profile": "5", "input.0.url": "rtsp://user:hidden@camera/1",
                          "output": {{"0": {{"protocol": "hls", "playlist_name": "index.m3u8"}}}}}})",
                      label));
  }
  nlohmann::json export_all() {
    auto exported = nlohmann::json::parse(ask("GET", "/api/export?secrets=1").body);
    exported.erase("time");
    return exported;
  }
  Everything look() {
    Everything all{export_all(), {}};
    for (const std::string& directory : {Config::STREAM_DIRECTORY, Config::HLS_DIRECTORY})
      for (const auto& entry : fs::recursive_directory_iterator(directory)) all.files.insert(entry.path());
    return all;
  }
  Response import(const nlohmann::json& content, const std::string& query = "") {
    return ask("POST", "/api/import" + query, content.dump());
  }
};

TEST_F(ImportTest, WhatWasExportedIsTakenOverAgain) {
  const nlohmann::json all = export_all();
  const std::string masked = ask("GET", "/api/export").body;
  EXPECT_EQ(masked.find("hidden"), std::string::npos);
  const Value nothing_new = Value::parse(import(nlohmann::json::parse(masked), "?mode=replace").body);
  EXPECT_EQ(nothing_new.at("streams").at("unchanged"), Value({0, 1})) << nothing_new;
  EXPECT_EQ(nothing_new.at("profiles").at("unchanged"), Value({5}));

  ASSERT_EQ(ask("DELETE", "/api/streams/0").status, 204);
  ASSERT_EQ(ask("PATCH", "/api/streams/1", R"({"label": "Changed", "input.1.url": "udp://b"})").status, 200);
  const Everything before = look();
  EXPECT_EQ(import(all, "?dry_run=1").status, 200);
  EXPECT_EQ(look(), before);
  ASSERT_EQ(import(all).status, 200);
  EXPECT_EQ(export_all(), all);
  EXPECT_EQ(get("/api/streams/0").at("status"), "stopped");
}

TEST_F(ImportTest, AChangedProfileReachesStreamsThatTheImportDoesNotName) {
  nlohmann::json content = export_all();
  content["streams"] = nlohmann::json::array();
  content["profiles"][0]["video"]["bitrate"] = "2000";
  const Value answer = Value::parse(import(content).body);
  EXPECT_EQ(answer.at("streams").at("changed"), Value({0, 1})) << answer;
  EXPECT_EQ(get("/api/streams/1/config").at("video").at("bitrate"), get("/api/profiles/5").at("video").at("bitrate"));
}

TEST_F(ImportTest, AFaultyImportChangesNothingAndNamesAllFindings) {
  const Everything before = look();
  const std::tuple<const char*, const char*, std::set<std::string>> cases[] = {
      {R"([{"op": "replace", "path": "/format", "value": 2}])", "", {"format"}},
      {R"([{"op": "replace", "path": "/streams/0/input/0/url", "value": "htp://a"},
           {"op": "replace", "path": "/streams/1/output/0/protocol", "value": "x"},
           {"op": "replace", "path": "/profiles/0/name", "value": ""}])",
       "",
       {"streams.0.input.0.url", "streams.1.output.0.protocol", "profiles.0.name"}},
      {R"([{"op": "replace", "path": "/streams/0/input/0/url", "value": "rtsp://user:***@other/1"}])",
       "",
       {"streams.0.input.0.url"}},
      // The place in the list, whatever the id there.
      {R"([{"op": "remove", "path": "/streams/0"}, {"op": "replace", "path": "/streams/0/output/0/protocol", "value": "x"}])",
       "",
       {"streams.0.output.0.protocol"}},
      {R"([{"op": "replace", "path": "/streams/1/id", "value": 0}])", "", {"streams.1.id"}},
      {R"([{"op": "replace", "path": "/streams/1/id", "value": 1000000000}])", "", {"streams.1.id"}},
      {R"([{"op": "remove", "path": "/profiles/0"}])", "?mode=replace", {"streams.0.profile", "streams.1.profile"}},
      {R"([{"op": "add", "path": "/settings/webhooks/-", "value": {"id": "1", "url": "x"}}])",
       "",
       {"settings.webhooks.0.url"}},
  };
  for (const auto& [patch, query, keys] : cases) {
    const Response response = import(before.exported.patch(nlohmann::json::parse(patch)), query);
    EXPECT_EQ(response.status, 400) << patch;
    std::set<std::string> found;
    const Value answer = Value::parse(response.body);
    for (const Value& finding : answer.at("findings")) found.insert(finding.at("key"));
    EXPECT_EQ(found, keys) << response.body;
    EXPECT_EQ(look(), before) << patch;
  }
}

TEST_F(ImportTest, WhatCanNotBeSavedWholeIsTakenBack) {
  nlohmann::json content = export_all();
  content["profiles"][0]["video"]["bitrate"] = "2000";
  for (auto& stream : content["streams"]) stream["label"] = "Imported";
  nlohmann::json added = content["streams"][0];
  added["id"] = 7;
  content["streams"].push_back(added);
  // Stream 1 can't be written; it can't be put in place, after stream 0.
  for (const char* obstacle : {"1.conf.new/x", "1.conf.before/x"}) {
    fs::create_directories(path(obstacle));
    const Everything before = look();
    const Response response = import(content);
    EXPECT_EQ(response.status, 500) << obstacle;
    EXPECT_NE(response.body.find("Nothing was imported"), std::string::npos) << response.body;
    EXPECT_EQ(look(), before) << obstacle;
    fs::remove_all(fs::path(path(obstacle)).parent_path());
  }
  EXPECT_EQ(import(content).status, 200);
  EXPECT_EQ(get("/api/streams/7").at("label"), "Imported");
}

}  // namespace
}  // namespace weir
