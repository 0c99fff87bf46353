#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/ip/udp.hpp>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "backend/base/text_form.h"
#include "backend/collaborators/config.h"
#include "backend/platform/child_process.h"
#include "backend/services/transcoder/input/input_probe.h"
#include "backend/services/transcoder/report/media_stream_info.h"
#include "backend/services/transcoder/transcoder_command.h"
#include "tests/support/fake_publisher.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_loop.h"

namespace weir {
namespace {

const Value short_source = {
    {"url", "testsrc2=size=320x180:rate=25:duration=3[out0];sine=duration=3:sample_rate=48000[out1]"},
    {"format", "lavfi"}};
const Value endless_source = {{"url", "testsrc2=size=320x180:rate=25[out0];sine=sample_rate=48000[out1]"},
                              {"format", "lavfi"}};

/// A UDP port of 127.0.0.1 that nothing is bound to at the moment.
int get_free_udp_port() {
  using boost::asio::ip::udp;
  boost::asio::io_context context;
  return udp::socket(context, {boost::asio::ip::address_v4::loopback(), 0}).local_endpoint().port();
}

/// Documents are made into commands, and the commands are run by the real FFmpeg.
class TranscoderRunTest : public testing::Test {
 protected:
  TranscoderRunTest() {
    Config::HLS_DIRECTORY = path("hls");
    Config::UPLOAD_DIRECTORY = path("uploads");
    std::filesystem::create_directories(path("hls/7"));
  }
  std::string path(const std::string& name) const { return (directory_.path() / name).string(); }

  Value file_output(const std::string& name) const {
    return {{"protocol", "file"}, {"path", path("uploads")}, {"filename", name}};
  }

  /// A document with one input and the outputs.
  static Value make_document(Value input, const std::vector<Value>& outputs) {
    Value document = {{"id", 7}, {"input", {{"0", std::move(input)}}}, {"output", Value::object()}};
    for (const Value& output : outputs) document["output"][std::to_string(document["output"].size())] = output;
    return document;
  }

  /// Makes the command; the reason of a failure is kept in `reason`.
  bool generate(const Value& document, bool probe, int input = 0) {
    EXPECT_TRUE(conf_.load_json_conf(document)) << conf_.get_error_msg();
    builder_ = std::make_unique<TranscoderCommand>(conf_, input, &handler_, publisher_);
    return test::run(loop_, builder_->generate_command(probe));
  }

  CommandResult generate_and_run(const Value& document, double seconds = 50) {
    EXPECT_TRUE(generate(document, true)) << handler_.get_error_msg();
    return test::run(loop_, run_command(builder_->command, seconds));
  }
  void record_transport_stream() {
    ASSERT_EQ(generate_and_run(make_document(short_source, {file_output("a.ts")})).exit_status, 0);
  }

  /// "h264 aac": the codecs that a file holds, or the reason why it cannot be read.
  std::string probe_codecs(const std::string& file) {
    const Value answer = test::run(loop_, probe_url(file));
    if (answer.contains("error")) return to_text(answer["error"]);
    std::string codecs;
    for (const Value& stream : answer["streams"]) codecs += (codecs.empty() ? "" : " ") + to_text(stream["codec"]);
    return codecs;
  }

  static Async<> run_for_a_minute(std::vector<std::string> command) { co_await run_command(std::move(command), 60); }

  Loop loop_;
  Error handler_;
  test::FakePublisher publisher_;
  JsonConf conf_;
  std::unique_ptr<TranscoderCommand> builder_;

 private:
  test::TemporaryDirectory directory_;
};

TEST_F(TranscoderRunTest, OneEncodeFeedsALadderAndFilesWhateverTheirNamesBesideAnOutputThatCannotBeReached) {
  const std::string hostile = "-it's a|[f=null], y:z=1 \\ %d 'rec'.mp4";
  Value document = make_document(
      short_source, {{{"protocol", "hls"}, {"playlist_name", "index.m3u8"}, {"segment_time", 1}},
                     file_output(hostile),
                     {{"protocol", "tcp"}, {"hostname", "127.0.0.1"}, {"port", 1}},
                     {{"protocol", "rtmp"}, {"server", "127.0.0.1"}, {"port", 1}, {"app", "a"}, {"playpath", "b|c"}}});
  document["video"] = {{"renditions", {{{"height", 180}, {"bitrate", 300}}, {{"height", 90}, {"bitrate", 100}}}}};
  const CommandResult result = generate_and_run(document);
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(probe_codecs(path("uploads/" + hostile)), "h264 aac");
  EXPECT_EQ(probe_codecs(path("hls/7/playlist_1.m3u8")), "h264 aac");
  EXPECT_EQ(std::ranges::count_if(std::filesystem::directory_iterator(path("hls/7")),
                                  [](const auto& file) { return file.path().extension() == ".ts"; }),
            6);
  EXPECT_NE(result.standard_error.find("Connection refused"), std::string::npos);
  EXPECT_TRUE(std::regex_search(result.standard_error, std::regex("time=\\S+ bitrate=\\S+ speed=")));
}

TEST_F(TranscoderRunTest, CopiesIntoContainersOfEveryKindAtOnce) {
  record_transport_stream();
  for (const char* source : {"a.ts", "b.mp4", "b.flv"}) {
    const std::string from = path("uploads/") + source;
    std::filesystem::rename(from, path(source));
    Value document = make_document({{"url", path(source)}}, {file_output("b.mp4"), file_output("b.flv"),
                                                             file_output("b.mkv"), file_output("b.ts")});
    document["video"] = document["audio"] = {{"codec", "copy"}};
    ASSERT_EQ(generate_and_run(document).exit_status, 0);
    for (const char* file : {"b.mp4", "b.flv", "b.mkv", "b.ts"}) {
      const std::string codecs = probe_codecs(path("uploads/") + file);
      EXPECT_TRUE(codecs == "h264 aac" || codecs == "aac h264") << source << " to " << file << ": " << codecs;
    }
  }
}

TEST_F(TranscoderRunTest, AKilledTranscoderLeavesARecordingThatCanBeRead) {
  const CommandResult result =
      generate_and_run(make_document(endless_source, {file_output("rec.mp4"), file_output("sound.m4a")}), 2);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(probe_codecs(path("uploads/rec.mp4")), "h264 aac");
}

TEST_F(TranscoderRunTest, KeepsARecordingUnderANameOfItsOwnBeforeARealRunOnly) {
  std::filesystem::create_directories(path("uploads"));
  std::ofstream(path("uploads/rec.mp4")) << "precious";
  const Value document = make_document({{"url", "x"}}, {file_output("rec.mp4")});
  EXPECT_TRUE(generate(document, false));
  EXPECT_TRUE(std::filesystem::exists(path("uploads/rec.mp4")));
  EXPECT_TRUE(generate(document, true));
  std::ofstream(path("uploads/rec.mp4")) << "precious too";
  EXPECT_TRUE(generate(document, true));
  const std::filesystem::directory_iterator files(path("uploads"));
  const std::regex kept("rec\\.\\d{8}-\\d{6}(-\\d)?\\.mp4");
  EXPECT_EQ(std::ranges::count_if(
                files, [&](const auto& file) { return std::regex_match(file.path().filename().string(), kept); }),
            2);
}

TEST_F(TranscoderRunTest, TakesTheFirstInputThatAnswers) {
  std::ofstream(path("garbage.ts")) << "no media";
  Value document = make_document({{"url", "udp://127.0.0.1:1"}, {"probe_timeout", 1}}, {file_output("x.ts")});
  document["input"]["1"] = short_source;
  document["input"]["2"] = {{"url", path("it's -y missing.ts")}};
  ASSERT_TRUE(generate(document, true, 2)) << handler_.get_error_msg();
  EXPECT_EQ(builder_->input_index, 1);
  EXPECT_NE(std::ranges::find(builder_->command, to_text(short_source["url"])), builder_->command.end());
  EXPECT_EQ(builder_->recordings, std::vector{path("uploads/x.ts")});
  std::string answers;
  for (const InputAnswer& answer : builder_->input_answers)
    answers += fmt::format("{} {} {}; ", answer.index, answer.answers, answer.reason);
  EXPECT_EQ(answers, "2 false No such file or directory; 0 false no answer within 1 s; 1 true ; ");

  document["input"]["1"] = {{"url", path("garbage.ts")}};
  document["input"]["3"] = {{"url", "http://user:secret@127.0.0.1:1/x"}};
  ASSERT_FALSE(generate(document, true, 2));
  EXPECT_EQ(handler_.get_error_msg(),
            "No input answers: #2 " + path("it's -y missing.ts") +
                ": No such file or directory; #0 udp://127.0.0.1:1: no answer within 1 s; #1 " + path("garbage.ts") +
                ": Invalid data found when processing input; #3 http://user:***@127.0.0.1:1/x: Connection refused");
  EXPECT_EQ(builder_->input_index, 2);
}

TEST_F(TranscoderRunTest, PrefersAnInputThatSendsToALaterOneThatAnswersAtOnceButNotOneThatIsSilent) {
  record_transport_stream();
  const std::string address = "udp://127.0.0.1:" + std::to_string(get_free_udp_port());
  const Task sender = spawn(
      "sender", run_for_a_minute({Config::FFMPEG, "-v", "error", "-nostdin", "-re", "-stream_loop", "-1", "-i",
                                  path("uploads/a.ts"), "-c", "copy", "-f", "mpegts", address + "?pkt_size=1316"}));
  Value document =
      make_document({{"url", "udp://127.0.0.1:" + std::to_string(get_free_udp_port())}}, {file_output("x.ts")});
  document["input"]["1"] = {{"url", address}};
  document["input"]["2"] = {{"url", path("uploads/a.ts")}};
  EXPECT_TRUE(generate(document, true)) << handler_.get_error_msg();
  EXPECT_EQ(builder_->input_index, 1);
  EXPECT_NE(std::ranges::find(builder_->command, "-scan_all_pmts"), builder_->command.end()) << "it is an MPEG-TS";
  sender.kill();
}

TEST_F(TranscoderRunTest, AnSrtListenerWaitsForItsReceiverAndListensAgainWhenItHasLeft) {
  const std::string passphrase = "a:b]c|d&e+f%20\\#'\"\u00fc";
  const int port = get_free_udp_port();
  const Value output = {{"protocol", "srt"},         {"mode", "listener"}, {"hostname", "127.0.0.1"}, {"port", port},
                        {"streamid", "#!::r=a,m=b"}, {"latency", 50},      {"passphrase", passphrase}};
  Value source = endless_source;
  source["re"] = true;
  ASSERT_TRUE(generate(make_document(source, {output}), false)) << handler_.get_error_msg();
  const Task transcoder = spawn("transcoder", run_for_a_minute(builder_->command));
  const auto receive = [&](const std::string& as, const std::string& file) {
    const std::string address = "srt://127.0.0.1:" + std::to_string(port);
    return test::run(loop_, run_command({Config::FFMPEG, "-v", "error", "-nostdin", "-connect_timeout", "10000",
                                         "-passphrase", as, "-i", address, "-c", "copy", "-t", "1", path(file)},
                                        20));
  };
  EXPECT_NE(receive("not-the-passphrase", "x.ts").exit_status, 0);
  for (const char* file : {"first.ts", "again.ts"}) {
    const CommandResult result = receive(passphrase, file);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(probe_codecs(path(file)), "h264 aac");
  }
  EXPECT_FALSE(transcoder.dead());
  transcoder.kill();
}

TEST_F(TranscoderRunTest, ProbesAUrlAsThatUrlHoweverItIsQuoted) {
  const std::string hostile = path("it's -y 'a' concat:b.wav");
  const std::vector<std::string> make = {Config::FFMPEG, "-v", "error",           "-nostdin", "-f",
                                         "lavfi",        "-i", "sine=duration=1", hostile};
  ASSERT_EQ(test::run(loop_, run_command(make, 30)).exit_status, 0);
  MediaStreamInfo info;
  EXPECT_TRUE(test::run(loop_, info.probe("-i '" + hostile + "'")));
  for (const std::string& text : {"-i '" + hostile + "x'", "-i " + hostile, std::string("-i '-version'"),
                                  std::string("-y 'a'"), std::string("-i ''"), std::string("-i 'a\nb'")})
    EXPECT_FALSE(test::run(loop_, info.probe(text))) << text;
}

}  // namespace
}  // namespace weir
