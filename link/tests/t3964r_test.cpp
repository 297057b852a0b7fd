// The 3964R procedure: exact bytes on the line, acknowledges, repetitions, conflicts and delays.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "terminal/protocol/t3964r.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One machine with its outgoing bytes, incoming queue, and the blocks it sent or received.
struct Side {
  // The hooks set in the constructor capture `this`, so a Side must stay where it was built and
  // not be copied or moved.
  T3964RMachine m;
  Bytes wire;                     // everything it sent
  std::deque<uint8_t> inbox;
  std::deque<Bytes> toSend;
  std::vector<Bytes> received, sentBlocks;
  std::vector<std::string> log;
  // When set, a sent byte lands in the peer's inbox at once; when null, the test plays the far end
  // by filling the inbox itself.
  Side* peer = nullptr;

  explicit Side(int priority) {
    m.hooks.send = [this](uint8_t c) {
      wire.push_back(c);
      if (peer) peer->inbox.push_back(c);
    };
    m.hooks.getTxBlock = [this](uint8_t* buf, int cap) {
      if (toSend.empty()) return 0;
      Bytes b = toSend.front();
      // The block leaves the queue as it is handed over, so a repetition after NAK or timeout has
      // to come from the machine's own copy.
      toSend.pop_front();
      int n = int(b.size()) < cap ? int(b.size()) : cap;
      std::copy(b.begin(), b.begin() + n, buf);
      return n;
    };
    m.hooks.onTxBlockSent = [this](const uint8_t* b, int n) { sentBlocks.emplace_back(b, b + n); };
    m.hooks.onRxBlock = [this](uint8_t* b, int n) { received.emplace_back(b, b + n); };
    m.hooks.log = [this](const char* line) { log.push_back(line); };
    m.init(priority);
  }
  // One serve: received bytes first, else idle polls, while the machine asks for more.
  void serve() {
    // The limit stops a machine that keeps asking for more. It must stay above the longest input
    // of a test, or bytes would be left in the inbox.
    for (int i = 0; i < 10000; i++) {
      int more;
      if (!inbox.empty()) {
        uint8_t c = inbox.front();
        inbox.pop_front();
        more = m.step(c);
      } else {
        more = m.step(-1);
      }
      if (!more && inbox.empty()) break;
    }
  }
  bool logged(const std::string& text) const {
    for (auto& l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// One round is one tick. As `a` is served first, `b` sees its bytes in the same round, while
// answers from `b` wait for the next.
void RunPair(Side& a, Side& b, int ticks) {
  for (int t = 0; t < ticks; t++) {
    a.serve();
    b.serve();
    a.m.tick();
    b.m.tick();
  }
}

// Builds what follows the STX. A DLE in the data is sent twice and enters the check character
// twice, so it cancels out; the closing DLE ETX adds 0x10 ^ 0x03 = 0x13. For 'A', 0x10, 'B' that
// gives 0x41 ^ 0x42 ^ 0x13 = 0x10, a check character that equals DLE and is not doubled.
Bytes Telegram(const Bytes& data) {
  Bytes out;
  uint8_t bcc = 0;
  for (uint8_t c : data) {
    out.push_back(c);
    bcc ^= c;
    if (c == 0x10) { out.push_back(0x10); bcc ^= 0x10; }
  }
  out.push_back(0x10);
  out.push_back(0x03);
  out.push_back(uint8_t(bcc ^ 0x13));
  return out;
}

TEST(T3964R, SendsTheExactBytesAndFinishesOnTheEndAcknowledge) {
  Side a(1);
  a.toSend.push_back({0x41, 0x10});
  a.serve();
  EXPECT_EQ(a.wire, (Bytes{0x02}));
  a.inbox.push_back(0x10);
  a.serve();
  // 0x52 is 0x41 ^ 0x10 ^ 0x10 ^ 0x10 ^ 0x03. State 7 then waits for the acknowledge, and the
  // block counts as sent only after it.
  EXPECT_EQ(a.wire, (Bytes{0x02, 0x41, 0x10, 0x10, 0x10, 0x03, 0x52}));
  EXPECT_EQ(a.m.state(), 7);
  a.inbox.push_back(0x10);
  a.serve();
  ASSERT_EQ(a.sentBlocks.size(), 1u);
  EXPECT_EQ(a.sentBlocks[0], (Bytes{0x41, 0x10}));
  EXPECT_EQ(a.m.sent(), 1);
  EXPECT_EQ(a.m.state(), 0);
}

TEST(T3964R, ReceivesWithDoubledDleAndNaksABadCheckCharacter) {
  // The same side serves both cases, so the second also shows that it takes a new STX after a
  // finished telegram.
  Side b(0);
  struct Case { Bytes line; Bytes reply; bool delivered; };
  const Bytes good = Telegram({'A', 0x10, 'B'});
  Bytes bad = good;
  bad.back() ^= 0xFF;
  const Case cases[] = {
      {good, {0x10, 0x10}, true},    // DLE to the STX, DLE to the check character
      {bad, {0x10, 0x15}, false},    // NAK: the sender repeats
  };
  for (const Case& c : cases) {
    b.wire.clear();
    b.received.clear();
    b.inbox.push_back(0x02);
    b.serve();
    for (uint8_t x : c.line) b.inbox.push_back(x);
    b.serve();
    b.m.tick();   // the idle delay after a telegram
    EXPECT_EQ(b.wire, c.reply);
    ASSERT_EQ(b.received.size(), c.delivered ? 1u : 0u);
    if (c.delivered) {
      EXPECT_EQ(b.received[0], (Bytes{'A', 0x10, 'B'}));
    }
  }
  EXPECT_TRUE(b.logged("Checksum error in RECEIVE_BCC"));
}

TEST(T3964R, ConflictLetsTheLowPrioritySideReceiveFirst) {
  Side high(1), low(0);
  high.peer = &low;
  low.peer = &high;
  high.toSend.push_back({'H', 'i'});
  low.toSend.push_back({'L', 'o'});
  // Both start at once: each sees the other's STX while waiting for DLE.
  high.m.step(-1); high.m.step(-1);
  // Stepping with -1 leaves the inbox unread. Through serve() the low side would find the other's
  // STX first and simply receive, and there would be no conflict.
  low.m.step(-1); low.m.step(-1);
  RunPair(high, low, 20);
  ASSERT_EQ(low.received.size(), 1u);
  EXPECT_EQ(low.received[0], (Bytes{'H', 'i'}));
  ASSERT_EQ(high.received.size(), 1u);
  EXPECT_EQ(high.received[0], (Bytes{'L', 'o'}));
  EXPECT_TRUE(high.logged("TX-Conflict, rcvd=0x02"));
  EXPECT_TRUE(low.logged("TX-Conflict, rcvd=0x02"));
}

TEST(T3964R, NakAfterTheCheckCharacterRepeatsAtOnceOrAfterTheAcknowledgeDelay) {
  // 0 and 4 lie on either side of the limit: up to three repeated STX the block is repeated at
  // once, beyond that only after the delay.
  for (int timeouts : {0, 4}) {
    Side a(1);
    a.toSend.push_back({'x'});
    a.serve();
    // Let the acknowledge delay expire `timeouts` times: each sends STX again.
    for (int n = 0; n < timeouts; n++) {
      for (int t = 0; t < T3964R_QVZ; t++) a.m.tick();
      a.serve();
    }
    EXPECT_EQ(a.m.stxRetries(), timeouts);
    a.inbox.push_back(0x10);
    a.serve();
    ASSERT_EQ(a.m.state(), 7);
    // Cleared so that the checks below see just what the NAK causes.
    a.wire.clear();
    a.inbox.push_back(0x15);
    a.serve();
    if (timeouts <= 3) {
      EXPECT_EQ(a.wire, (Bytes{0x02}));     // repeated at once
    } else {
      EXPECT_TRUE(a.wire.empty());          // waits for the acknowledge delay
      for (int t = 0; t < T3964R_QVZ - 1; t++) a.m.tick();
      a.serve();
      EXPECT_TRUE(a.wire.empty());
      a.m.tick();
      a.serve();
      EXPECT_EQ(a.wire, (Bytes{0x02}));
      EXPECT_TRUE(a.logged("Timeout in WAIT_END_DLE"));
    }
  }
}

TEST(T3964R, AcknowledgeAndCharacterDelaysRunInTicks) {
  Side a(1);
  a.toSend.push_back({'x'});
  a.serve();
  // One tick short of the delay nothing may be sent; the next tick brings the second STX.
  for (int t = 0; t < T3964R_QVZ - 1; t++) a.m.tick();
  a.serve();
  EXPECT_EQ(a.wire.size(), 1u);
  a.m.tick();
  a.serve();
  EXPECT_EQ(a.wire, (Bytes{0x02, 0x02}));
  EXPECT_TRUE(a.logged("Ack-timeout"));
  EXPECT_EQ(a.m.errors(), 1);

  Side b(0);
  b.inbox.push_back(0x02);
  b.inbox.push_back('y');
  b.serve();
  for (int t = 0; t < T3964R_ZVZ - 1; t++) b.m.tick();
  b.serve();
  // State 9 is receiving data: the telegram is still open one tick before the character delay
  // ends.
  EXPECT_EQ(b.m.state(), 9);
  b.m.tick();
  b.serve();
  EXPECT_EQ(b.m.state(), 0);
  EXPECT_TRUE(b.logged("Timeout in RECEIVE_DATA"));
  EXPECT_TRUE(b.received.empty());
}

TEST(T3964R, LostCharactersAndOverflowAbandonTheBlock) {
  Side b(0);
  // Inside a telegram a DLE must be followed by another DLE or by ETX. 'z' is neither, so the
  // machine assumes a gap and gives up the block.
  for (uint8_t c : Bytes{0x02, 'a', 0x10, 'z'}) b.inbox.push_back(c);   // all at once: none is lost
  b.serve();
  EXPECT_TRUE(b.logged("Obviously lost characters in RECEIVE_DATA"));
  EXPECT_EQ(b.m.state(), 0);

  // The idle delay after the abandoned block has to pass before the next STX.
  b.m.tick();
  b.inbox.push_back(0x02);
  // One byte more than the buffer holds, and no DLE ETX, so overflow is the one way this block can
  // end here.
  for (int i = 0; i < T3964R_RX_CAPACITY + 1; i++) b.inbox.push_back('q');
  b.serve();
  EXPECT_TRUE(b.logged("RX-Buffer-Overflow in RECEIVE_DATA"));
  EXPECT_TRUE(b.received.empty());
}

TEST(T3964R, LongestLineBothWays) {
  Side a(1), b(0);
  a.peer = &b;
  b.peer = &a;
  Bytes line(T3964R_TX_CAPACITY);
  for (size_t i = 0; i < line.size(); i++) line[i] = uint8_t(i * 13);   // plenty of 0x10 inside
  a.toSend.push_back(line);
  b.toSend.push_back(line);
  // There is no conflict: `b` is served after `a`, finds the STX in its inbox before it polls for
  // its own block, and sends its line once it has received.
  RunPair(a, b, 10);
  ASSERT_EQ(a.received.size(), 1u);
  ASSERT_EQ(b.received.size(), 1u);
  EXPECT_EQ(a.received[0], line);
  EXPECT_EQ(b.received[0], line);
}

TEST(T3964R, CharacterNames) {
  EXPECT_STREQ(T3964R_CharName(0x02), "STX");
  EXPECT_STREQ(T3964R_CharName(0x15), "NAK");
  // A character without a name of its own is given in decimal: 0x41 is 65.
  EXPECT_STREQ(T3964R_CharName(0x41), "chr #65");
}

}  // namespace
