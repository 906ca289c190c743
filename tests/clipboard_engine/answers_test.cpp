// Two peers that ask for one offered content under the same transfer id (two
// cores pick their ids on their own): the offering engine serves each of
// them, and everything it sends for a request names the peer that asked,
// so each answer goes to its own requester and neither is taken for a
// repeat of the other.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "clipboard_engine/image_send.hpp"
#include "clipboard_engine/text_transfer.hpp"
#include "file_send_fixture.hpp"

namespace pondrel::clipboard_engine {
namespace {

using testing::pattern_bytes;

const PeerId kFirst{SocketAddr::v4(127, 0, 0, 2, 19877), "first"};
const PeerId kSecond{SocketAddr::v4(127, 0, 0, 3, 19877), "second"};
constexpr std::uint64_t kTransfer = 4711;

// One requester's answer as it went out.
struct Answer {
  int starts = 0;
  std::string bytes;
  bool ended = false;
};

// The part of a stream a message is, for the transfer under test.
void add_to(Answer& a, const wire::Message& m) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, wire::ClipTextStart> || std::is_same_v<T, wire::ClipImageEncodedStart>) {
          if (v.id == kTransfer) ++a.starts;
        } else if constexpr (std::is_same_v<T, wire::ClipFileStart>) {
          if (v.transfer_id == kTransfer) ++a.starts;
        } else if constexpr (std::is_same_v<T, wire::ClipTextChunk> || std::is_same_v<T, wire::ClipImageChunk>) {
          if (v.id == kTransfer) a.bytes.append(v.data.begin(), v.data.end());
        } else if constexpr (std::is_same_v<T, wire::ClipFileChunk>) {
          if (v.transfer_id == kTransfer) a.bytes.append(v.data.begin(), v.data.end());
        } else if constexpr (std::is_same_v<T, wire::ClipTextEnd> || std::is_same_v<T, wire::ClipImageEnd>) {
          if (v.id == kTransfer) a.ended = true;
        } else if constexpr (std::is_same_v<T, wire::ClipFileEnd>) {
          if (v.transfer_id == kTransfer) a.ended = true;
        }
      },
      m);
}

class AnswersTest : public testing::FileSendTest {};

TEST_F(AnswersTest, TwoPeersAskingUnderOneTransferIdEachGetAWholeAnswerOfTheirOwn) {
  const std::string content = pattern_bytes(5 * kTextChunkSize + 7);
  struct Case {
    const char* name;
    std::function<void()> offer;
    wire::Message request;
  };
  const Case cases[] = {
      {"text", [&] { insert_local_text_offer(*shared_, 5, make_offered_text(content)); },
       wire::ClipTextRequest{5, kTransfer}},
      {"image",
       [&] {
         LocalImageOffer o;
         o.formats = {clipboard::kFormatPng};
         o.stored_image = StoredImage{clipboard::kFormatPng, std::make_shared<const std::vector<std::uint8_t>>(
                                                                 content.begin(), content.end())};
         insert_local_image_offer(*shared_, 6, std::move(o));
       },
       wire::ClipImageRequest{6, kTransfer, clipboard::kFormatPng}},
      {"file", [&] { offer(7, {make_file("f.bin", content, 71)}, false); },
       wire::ClipFilesRequest{7, kTransfer, 71, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One message at a time: the first send is still under way when the
    // second peer asks.
    use_outbound_capacity(1);
    c.offer();
    handle_clipboard_message(*shared_, c.request, state_, kFirst);
    handle_clipboard_message(*shared_, c.request, state_, kSecond);
    std::map<std::string, Answer> by_peer;  // by the device id of the peer answered; "" for none
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(by_peer["first"].ended && by_peer["second"].ended) && std::chrono::steady_clock::now() < until) {
      auto out = next_out(std::chrono::milliseconds(100));
      if (!out) continue;
      add_to(by_peer[out->to && out->to->device_id ? *out->to->device_id : ""], out->message);
    }
    for (const char* peer : {"first", "second"}) {
      SCOPED_TRACE(peer);
      EXPECT_EQ(by_peer[peer].starts, 1);
      EXPECT_TRUE(by_peer[peer].ended);
      EXPECT_TRUE(by_peer[peer].bytes == content) << by_peer[peer].bytes.size();
    }
    EXPECT_EQ(by_peer[""].starts, 0) << "an answer named no peer";
    EXPECT_TRUE(nothing_sent());
  }
}

}  // namespace
}  // namespace pondrel::clipboard_engine
