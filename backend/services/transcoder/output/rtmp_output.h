#pragma once

#include "backend/base/value.h"
#include "backend/collaborators/ffmpeg.h"

namespace weir {

/// The address of an RTMP output: rtmp://username:password@server:port/app/playpath. A query is part of the app or the
/// playpath. What the transcoder cannot carry in an address is refused: it reads credentials as they stand, without
/// percent-decoding.
class RtmpOutput : public FFmpegRTMPOutput {
 public:
  /// A host name or address.
  bool set_server(const Value& server) override;
  /// 1 to 65535, as a number or as a text.
  bool set_port(const Value& port) override;
  bool set_app(const Value& app) override;
  bool set_playpath(const Value& playpath) override;
  /// Null and an empty text mean none.
  bool set_username(const Value& username) override;
  /// Null and an empty text mean none. Without a username it is not used.
  bool set_password(const Value& password) override;
  std::string get_url() const override;

 private:
  std::string server_;
  int port_ = 0;
  std::string app_;
  std::string playpath_;
  std::string username_;
  std::string password_;
};

}  // namespace weir
