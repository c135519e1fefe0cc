// WebSocket client frames over a socket pair, the handshake's accept value,
// and the SHA-256 and HMAC of the account module.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "netplay/znet_sha256.h"
#include "netplay/znet_ws.h"

namespace {

// Checks the WebSocket frame functions byte by byte and the hash functions against known answers.
// The WsPair fixture joins two nonblocking sockets: the code under test works on fd_[0], while the
// test acts as the peer on fd_[1], either collecting raw bytes with drain or sending hand-built
// frames with peer_send. The tests without the fixture use a packet socket to see single sends, or
// need no socket at all.
class WsPair : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd_)); }
    // A test that closes an end itself sets its entry to -1, so that it is not closed twice.
    void TearDown() override {
        if (fd_[0] >= 0) ::close(fd_[0]);
        if (fd_[1] >= 0) ::close(fd_[1]);
    }
    // Everything waiting at the peer's end.
    std::vector<uint8_t> drain(int end = 1) {
        std::vector<uint8_t> got;
        uint8_t buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_[end], buf, sizeof buf, MSG_DONTWAIT);
            // Ends both when nothing is waiting and when the other end has closed.
            if (n <= 0) return got;
            got.insert(got.end(), buf, buf + n);
        }
    }
    void peer_send(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::send(fd_[1], bytes.data(), bytes.size(), 0));
    }
    // Builds a final, unmasked frame. Up to 125 bytes the length sits in the second byte; above
    // that, 126 announces two length bytes, high one first, so 300 becomes 126, 1, 44. Payloads
    // must stay within 65535 bytes.
    static std::vector<uint8_t> server_frame(int opcode, const std::string& payload) {
        std::vector<uint8_t> f{static_cast<uint8_t>(0x80 | opcode)};
        if (payload.size() <= 125) {
            f.push_back(static_cast<uint8_t>(payload.size()));
        } else {
            f.push_back(126);
            f.push_back(static_cast<uint8_t>(payload.size() >> 8));
            f.push_back(static_cast<uint8_t>(payload.size()));
        }
        f.insert(f.end(), payload.begin(), payload.end());
        return f;
    }
    int fd_[2] = {-1, -1};
};

TEST_F(WsPair, MaskedTextFramesUseTheShortestLengthForm) {
    struct Case {
        size_t len;
        size_t header;
    } cases[] = {{0, 6}, {125, 6}, {126, 8}, {65535, 8}};
    // A masked header is 2 bytes plus a 4-byte key, and 2 more for the long length. The sizes sit
    // on both sides of the switch at 125 and at the largest length that two bytes can hold.
    for (const Case& c : cases) {
        const std::string text(c.len, 'q');
        // A large frame is read while it is written.
        int rc = -2;
        std::vector<uint8_t> got;
        // The same thread writes and then drains, and the socket does not block, so all 65543
        // bytes of the largest frame must fit in the socket buffers.
        if (c.len > 60000) {
            int opt = 1 << 20;
            ::setsockopt(fd_[0], SOL_SOCKET, SO_SNDBUF, &opt, sizeof opt);
            ::setsockopt(fd_[1], SOL_SOCKET, SO_RCVBUF, &opt, sizeof opt);
        }
        rc = znet_ws_write_text(fd_[0], text.c_str(), 1);
        got = drain();
        ASSERT_EQ(0, rc) << c.len;
        ASSERT_EQ(c.header + c.len, got.size()) << c.len;
        // The final-frame bit together with opcode 1, text.
        EXPECT_EQ(0x81, got[0]);
        EXPECT_EQ(0x80, got[1] & 0x80) << "masked";
        if (c.header == 6) {
            EXPECT_EQ(c.len, got[1] & 0x7Fu);
        } else {
            EXPECT_EQ(126, got[1] & 0x7F);
            EXPECT_EQ(c.len, (size_t(got[2]) << 8) | got[3]);
        }
        // The key is the last four header bytes, at index 2 for the short form and 4 for the long
        // one. Its bytes repeat over the payload, and a second XOR restores the text.
        const uint8_t* key = &got[c.header - 4];
        for (size_t i = 0; i < c.len; ++i) ASSERT_EQ('q', got[c.header + i] ^ key[i & 3]) << i;
    }
    // Over 65535 bytes: refused, nothing sent.
    const std::string huge(65536, 'q');
    EXPECT_EQ(-1, znet_ws_write_text(fd_[0], huge.c_str(), 1));
    // The refusal has to come before the header is written, or the peer would be left with a frame
    // that has no payload.
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(-1, znet_ws_write_text(fd_[0], nullptr, 1));

    // Without masking, the high bit of the second byte is clear and the payload follows the two
    // header bytes directly.
    ASSERT_EQ(0, znet_ws_write_text(fd_[0], "hi", 0));
    EXPECT_EQ((std::vector<uint8_t>{0x81, 0x02, 'h', 'i'}), drain());
}

// On a packet socket every send is one record, so the records show how the
// frame went out: the header (with its key) first, then the masked payload.
TEST(LobbyWire, HeaderAndPayloadGoOutAsTwoSends) {
    int fd[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fd));
    const std::string text(200, 'z');
    ASSERT_EQ(0, znet_ws_write_text(fd[0], text.c_str(), 1));
    uint8_t head[64];
    // Two fixed bytes, two for the length of 200 and four for the key.
    ASSERT_EQ(8, ::recv(fd[1], head, sizeof head, MSG_DONTWAIT)) << "the header alone";
    EXPECT_EQ(0x81, head[0]);
    EXPECT_EQ(0x80 | 126, head[1]);
    EXPECT_EQ(200, (head[2] << 8) | head[3]);
    std::vector<uint8_t> body(512);
    ASSERT_EQ(200, ::recv(fd[1], body.data(), body.size(), MSG_DONTWAIT)) << "the payload alone";
    for (size_t i = 0; i < 200; ++i) ASSERT_EQ('z', body[i] ^ head[4 + (i & 3)]) << i;
    // An empty unmasked text sends its 2-byte header and no payload record.
    ASSERT_EQ(0, znet_ws_write_text(fd[0], "", 0));
    ASSERT_EQ(2, ::recv(fd[1], head, sizeof head, MSG_DONTWAIT));
    EXPECT_EQ(0x00, head[1]);
    // An empty record would be received as 0, so -1 shows that no second send took place.
    EXPECT_EQ(-1, ::recv(fd[1], head, sizeof head, MSG_DONTWAIT));
    ::close(fd[0]);
    ::close(fd[1]);
}

TEST_F(WsPair, ReadingConsumesPingsAndStopsAtCloseOrOversizedFrames) {
    char buf[512];
    // Starts at a value the function does not use, to show that it also writes 0 when nothing has
    // arrived.
    int closed = 7;
    EXPECT_EQ(0, znet_ws_read_text(fd_[0], buf, sizeof buf, &closed)) << "nothing yet";
    EXPECT_EQ(0, closed);

    // Half a header stays in the socket until the rest arrives.
    peer_send({0x81});
    EXPECT_EQ(0, znet_ws_read_text(fd_[0], buf, sizeof buf, &closed));
    peer_send({0x03, 'o', 'n', 'e'});
    // The byte from the earlier, incomplete attempt must still count, otherwise 0x03 would be
    // taken as the start of a frame.
    EXPECT_EQ(3, znet_ws_read_text(fd_[0], buf, sizeof buf, &closed));
    EXPECT_STREQ("one", buf);

    const std::string long_text(300, 'z');
    peer_send(server_frame(9, "ping!"));
    peer_send(server_frame(1, long_text));
    // One call handles one frame: the ping yields 0 although a text frame is already waiting
    // behind it, and the next call returns that text. A caller must not take 0 to mean that the
    // socket is empty.
    EXPECT_EQ(0, znet_ws_read_text(fd_[0], buf, sizeof buf, &closed)) << "the ping is consumed";
    EXPECT_EQ(300, znet_ws_read_text(fd_[0], buf, sizeof buf, &closed));
    EXPECT_EQ(long_text, buf);

    // A masked frame (as a client would send) is unmasked.
    peer_send({0x81, 0x83, 1, 2, 3, 4, 'a' ^ 1, 'b' ^ 2, 'c' ^ 3});
    // The mask bit in 0x83 announces the key 1, 2, 3, 4; the three payload bytes use its first
    // three.
    EXPECT_EQ(3, znet_ws_read_text(fd_[0], buf, sizeof buf, &closed));
    EXPECT_STREQ("abc", buf);

    // Payload plus terminator must fit.
    peer_send(server_frame(1, "four"));
    // Four characters and the terminator need five bytes. Closed stays 0, which sets a refused
    // frame apart from an ended connection.
    EXPECT_EQ(-1, znet_ws_read_text(fd_[0], buf, 4, &closed));
    EXPECT_EQ(0, closed);
    drain(0);  // the caller closes such a connection; here the rest is dropped

    peer_send(server_frame(2, "bin"));
    EXPECT_EQ(-1, znet_ws_read_text(fd_[0], buf, sizeof buf, &closed)) << "binary frames are not supported";
    drain(0);

    peer_send(server_frame(8, ""));
    EXPECT_EQ(-1, znet_ws_read_text(fd_[0], buf, sizeof buf, &closed));
    // A close frame returns -1 just like a refused frame, but it also sets closed.
    EXPECT_EQ(1, closed);

    ::close(fd_[1]);
    fd_[1] = -1;
    // Reset, so that the 1 below must come from this read, which finds the peer's socket closed
    // without a close frame.
    closed = 0;
    EXPECT_EQ(-1, znet_ws_read_text(fd_[0], buf, sizeof buf, &closed));
    EXPECT_EQ(1, closed);
}

TEST(LobbyWire, AcceptKeyOfTheProtocolsSample) {
    // The 20-byte SHA-1 becomes 28 base64 characters, plus the terminator.
    char out[29];
    ASSERT_EQ(0, znet_ws_accept_key("dGhlIHNhbXBsZSBub25jZQ==", out));
    EXPECT_STREQ("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", out);
    // An overlong key is refused, as is a null one.
    EXPECT_EQ(-1, znet_ws_accept_key(std::string(100, 'k').c_str(), out));
    EXPECT_EQ(-1, znet_ws_accept_key(nullptr, out));

    uint8_t d[20];
    znet_sha1("abc", 3, d);
    // Only the first and last bytes of the 20-byte digest are compared.
    EXPECT_EQ(0xa9, d[0]);
    EXPECT_EQ(0x9d, d[19]);
}

std::string hex(const uint8_t* d, size_t n) {
    std::string s;
    // Two digits and the terminator that snprintf writes.
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

TEST(LobbyWire, Sha256InPiecesAndHmacKnownAnswers) {
    uint8_t d[32];
    znet_sha256_compute("abc", 3, d);
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", hex(d, 32));
    znet_sha256_compute("", 0, d);
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", hex(d, 32));

    std::string msg;
    // At 129 bytes the message spans two 64-byte blocks and one byte more.
    for (int i = 0; i < 129; ++i) msg += static_cast<char>('a' + i % 26);
    uint8_t whole[32], pieces[32];
    znet_sha256_compute(msg.data(), msg.size(), whole);
    znet_sha256_ctx ctx;
    znet_sha256_init(&ctx);
    // The pieces of 1, 63 and 65 bytes cover a partly filled block, one completed exactly, and a
    // full block with a byte left over.
    znet_sha256_update(&ctx, msg.data(), 1);
    znet_sha256_update(&ctx, msg.data() + 1, 63);
    znet_sha256_update(&ctx, msg.data() + 64, 65);
    znet_sha256_final(&ctx, pieces);
    EXPECT_EQ(hex(whole, 32), hex(pieces, 32));

    // RFC 4231 test case 2, and a key longer than a block (hashed first).
    char mac[65];
    hmac_sha256_hex("Jefe", "what do ya want for nothing?", mac);
    EXPECT_STREQ("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843", mac);
    // The key is passed as a C string, so its length is found by the terminator; none of its 131
    // bytes is zero.
    const std::string long_key(131, '\xaa');
    hmac_sha256_hex(long_key.c_str(), "Test Using Larger Than Block-Size Key - Hash Key First", mac);
    EXPECT_STREQ("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54", mac);
}

}  // namespace
