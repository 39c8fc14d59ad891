// Usage report: the exact request line of each entry point against a local server, the empty
// inputs that send nothing, a failed libcurl set-up, the GET wrapper's limits and its trace.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/FakeMachine.h"
#include "MachineIdentity.h"
#include "ReportSender.h"
#include "UsageReport.h"
#include "ZUcurl.h"
#include "support/HttpServer.h"

namespace {

using testsupport::FakeDevices;
using testsupport::FakeDisk;
using testsupport::FakeNet;
using testsupport::HttpServer;
using testsupport::ScopedMachine;

// Reports go out on the sender's thread: wait until all made so far have been sent.
void WaitForReports() { ASSERT_TRUE(TheReportSender().WaitUntilIdle(std::chrono::minutes(1))); }

// The buffer starts zeroed, so the result is empty if GetLocalIp writes nothing. The expected
// request lines embed this text, so they match whatever address the machine reports.
std::string LocalIp() {
  char ip[kIpTextSize] = {};
  GetLocalIp(ip);
  return ip;
}

// A machine with one adapter and one SMART disk, and reports pointed at a local server.
class ReportTest : public ::testing::Test {
 protected:
  // machine_ is built from net_ and devices_, which are declared before it and so constructed
  // first. The adapter bytes come back as "00-1A-2B-3C-4D-5E" in the mac field, and the serial
  // "SER123" is sent as its digest. server_ exists by the time the body runs, so its host can be
  // set here.
  ReportTest() : machine_(net_, devices_) {
    net_.AddAdapter({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    FakeDisk disk;
    disk.ata = true;
    disk.identify = testsupport::MakeIdentify("SER123");
    devices_.disks.push_back(disk);
    detail::SetReportHostForTesting(server_.host());
  }
  // Removes this fixture's host before server_ is destroyed, so later reports cannot target it.
  ~ReportTest() override { detail::SetReportHostForTesting(""); }

  // The request line expected for a query that ends with the identity (and `tail`).
  std::string Expected(const std::string& head, const std::string& mac, const std::string& digest,
                       const std::string& tail = "") {
    // The identity always comes in the order mac, ip, hdserial, and `tail` goes after the digest,
    // e.g. "&Msg=first".
    return "GET /client.html?" + head + "&mac=" + mac + "&ip=" + LocalIp() + "&hdserial=" + digest + tail +
           " HTTP/1.1";
  }

  FakeNet net_;
  FakeDevices devices_;
  ScopedMachine machine_;
  HttpServer server_;
};

// The digest of the empty text reappears below as the hdserial of a machine with no disk.
TEST(ReportDigest, Md5KnownAnswers) {
  // RFC 1321, appendix A.5.
  EXPECT_EQ(ReportDigestHex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(ReportDigestHex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(ReportDigest, WideToAnsiConvertsAndCuts) {
  char target[16];
  WideToAnsi(L"0.01.0000", target, sizeof target);
  EXPECT_STREQ(target, "0.01.0000");
  // The two wide characters come out as six bytes, so the conversion is multibyte rather than one
  // byte per character.
  WideToAnsi(L"版本", target, sizeof target);
  EXPECT_STREQ(target, "\xE7\x89\x88\xE6\x9C\xAC");
  // A size of 5 leaves room for four characters plus the terminator, so "0.01.0000" is cut to
  // "0.01".
  WideToAnsi(L"0.01.0000", target, 5);
  EXPECT_STREQ(target, "0.01");
}

TEST_F(ReportTest, EachEntryPointSendsItsUrl) {
  const std::string mac = "00-1A-2B-3C-4D-5E";
  const std::string digest = ReportDigestHex("SER123");
  EXPECT_EQ(ReportStatus(L"0.00.0001", REPORT_EVENT_START), 0);
  EXPECT_EQ(ReportStatus(L"0.01.0000-0.02.0000", REPORT_EVENT_STEP_DONE), 0);
  EXPECT_EQ(ReportStatusA("35", "0.00.0001", REPORT_EVENT_FAILED), 0);
  EXPECT_EQ(ReportStatusGuarded("35", "0.00.0001", -1), 0);
  EXPECT_EQ(ReportMessage("TempUpdata", 0x2F8), 0);
  // Every call above returned before its request was sent, so the lines can only be compared after
  // the sender's queue is empty.
  WaitForReports();
  EXPECT_EQ(server_.RequestLines(),
            (std::vector<std::string>{
                Expected("gametype=35&version=0.00.0001&param=24", mac, digest),
                Expected("gametype=35&version=0.01.0000-0.02.0000&param=16", mac, digest),
                Expected("gametype=35&version=0.00.0001&param=25", mac, digest),
                Expected("gametype=35&version=0.00.0001&param=-1", mac, digest),
                Expected("gametype=35&version=0.00.0001&param=760", mac, digest, "&Msg=TempUpdata"),
            }));
}

TEST_F(ReportTest, ValuesArriveEncoded) {
  // Blanks, '&', '#', backslashes and non-ASCII text would break or split the query unencoded.
  EXPECT_EQ(ReportMessage("C:\\Game Dir\\a&b#c.dat 更新", 0x300), 0);
  // 0x300 is sent as 768. Non-ASCII text is sent as percent-escaped multibyte bytes, and the blank
  // inside the version becomes %20.
  EXPECT_EQ(ReportStatus(L"版本 1", REPORT_EVENT_START), 0);
  WaitForReports();
  const std::string mac = "00-1A-2B-3C-4D-5E";
  const std::string digest = ReportDigestHex("SER123");
  EXPECT_EQ(server_.RequestLines(),
            (std::vector<std::string>{
                Expected("gametype=35&version=0.00.0001&param=768", mac, digest,
                         "&Msg=C%3A%5CGame%20Dir%5Ca%26b%23c.dat%20%E6%9B%B4%E6%96%B0"),
                Expected("gametype=35&version=%E7%89%88%E6%9C%AC%201&param=24", mac, digest),
            }));
}

TEST_F(ReportTest, MissingIdentityPiecesAreSentEmpty) {
  FakeNet bareNet;
  bareNet.adaptersFail = true;
  bareNet.rpcLoaded = false;
  FakeDevices noDisks;
  // While `bare` lives, its failing adapters and missing disk are what reports see. The mac is
  // sent empty, and hdserial is the digest of empty text rather than being left out.
  ScopedMachine bare(bareNet, noDisks);
  EXPECT_EQ(ReportStatus(L"0.00.0001", REPORT_EVENT_FAILED), 0);
  WaitForReports();
  EXPECT_EQ(server_.RequestLines(),
            (std::vector<std::string>{Expected("gametype=35&version=0.00.0001&param=25", "",
                                               "d41d8cd98f00b204e9800998ecf8427e")}));
}

// The codes show which input is empty: 1 for the game type, 2 for the version and 3 for the
// message text. An empty text and a null pointer give the same code.
TEST_F(ReportTest, EmptyTextsSendNothing) {
  EXPECT_EQ(ReportMessage("", 0x2F8), 3);
  EXPECT_EQ(ReportMessage(nullptr, 0x2F8), 3);
  EXPECT_EQ(ReportStatus(L"", REPORT_EVENT_START), 2);
  EXPECT_EQ(ReportStatus(nullptr, REPORT_EVENT_START), 2);
  EXPECT_EQ(ReportStatusW(nullptr, REPORT_EVENT_START), 2);
  EXPECT_EQ(ReportStatusA("", "0.00.0001", REPORT_EVENT_START), 1);
  EXPECT_EQ(ReportStatusA(nullptr, "0.00.0001", REPORT_EVENT_START), 1);
  EXPECT_EQ(ReportStatusA("35", "", REPORT_EVENT_START), 2);
  EXPECT_EQ(ReportStatusGuarded("35", nullptr, REPORT_EVENT_START), 2);
  WaitForReports();
  EXPECT_EQ(server_.ConnectionCount(), 0);
  // The empty list of opened devices shows the checks run before any disk is opened for the
  // identity.
  EXPECT_TRUE(devices_.opens.empty());  // not even the identity is gathered
}

// A failed set-up does not show in the return value, which stays 0. Restoring the result before
// waiting still sends nothing, because each report keeps the set-up state it had when it was made.
TEST_F(ReportTest, FailedLibcurlSetUpSendsNothing) {
  const std::uint32_t saved = g_zuCurlGlobal.curlInitResult;
  g_zuCurlGlobal.curlInitResult = CURLE_FAILED_INIT;
  EXPECT_EQ(ReportStatus(L"0.00.0001", REPORT_EVENT_START), 0);
  EXPECT_EQ(ReportMessage("text", 0x2F8), 0);
  g_zuCurlGlobal.curlInitResult = saved;
  WaitForReports();
  EXPECT_EQ(server_.ConnectionCount(), 0);
}

// The report still returns 0, and exactly one request reaches the server, so the aborted transfer
// is not retried.
TEST_F(ReportTest, LargeAnswerAbortsTheTransferButNotTheReport) {
  server_.SetAnswer(HttpServer::Answer::Now, 200, 10000);
  EXPECT_EQ(ReportMessage("text", 0x2F8), 0);
  WaitForReports();
  EXPECT_EQ(server_.RequestLines().size(), 1u);
}

// A host that takes the connection and never answers holds no caller: the reports queue up and
// arrive in the order they were made once it answers, each with what the machine, the host
// setting and the libcurl set-up were when it was made.
TEST_F(ReportTest, SilentHostHoldsNoCallerAndQueuedReportsKeepTheirOrderAndContent) {
  const std::string mac = "00-1A-2B-3C-4D-5E";
  const std::string digest = ReportDigestHex("SER123");
  // The server is started before any report, so the environment that libcurl reads is set before
  // the first send.
  HttpServer elsewhere;  // made first: a server's start sets the environment that libcurl reads
  server_.SetAnswer(HttpServer::Answer::Never);
  // Both calls return at once although the server never answers.
  EXPECT_EQ(ReportStatus(L"0.00.0001", REPORT_EVENT_START), 0);
  EXPECT_EQ(ReportMessage("first", 0x2F8), 0);
  {
    FakeNet bareNet;
    bareNet.adaptersFail = true;
    bareNet.rpcLoaded = false;
    FakeDevices noDisks;
    ScopedMachine bare(bareNet, noDisks);
    EXPECT_EQ(ReportMessage("bare machine", 0x2F9), 0);
  }
  // Only the report made while this host is set goes to `elsewhere`. It arrives there as param
  // 762, while the reports before and after go to server_.
  detail::SetReportHostForTesting(elsewhere.host());
  EXPECT_EQ(ReportMessage("other host", 0x2FA), 0);
  detail::SetReportHostForTesting(server_.host());
  const std::uint32_t saved = g_zuCurlGlobal.curlInitResult;
  g_zuCurlGlobal.curlInitResult = CURLE_FAILED_INIT;
  // This report, 0x2FB, never appears at either server, even though the set-up result is restored
  // right after it.
  EXPECT_EQ(ReportMessage("never sent", 0x2FB), 0);
  g_zuCurlGlobal.curlInitResult = saved;
  EXPECT_EQ(ReportStatus(L"0.01.0000-0.01.0001", REPORT_EVENT_STEP_DONE), 0);
  // A zero wait returns false at once, because reports are still queued behind the held request.
  EXPECT_FALSE(TheReportSender().WaitUntilIdle(std::chrono::milliseconds(0)));

  // Nothing has been answered: the first request is held, the others wait behind it.
  EXPECT_LE(server_.RequestLines().size(), 1u);
  // Answering releases the held request, and the queue then drains in the order the reports were
  // made.
  server_.SetAnswer(HttpServer::Answer::Now);
  WaitForReports();
  EXPECT_EQ(server_.RequestLines(),
            (std::vector<std::string>{
                Expected("gametype=35&version=0.00.0001&param=24", mac, digest),
                Expected("gametype=35&version=0.00.0001&param=760", mac, digest, "&Msg=first"),
                Expected("gametype=35&version=0.00.0001&param=761", "",
                         "d41d8cd98f00b204e9800998ecf8427e", "&Msg=bare%20machine"),
                Expected("gametype=35&version=0.01.0000-0.01.0001&param=16", mac, digest),
            }));
  EXPECT_EQ(elsewhere.RequestLines(),
            (std::vector<std::string>{Expected("gametype=35&version=0.00.0001&param=762", mac,
                                               digest, "&Msg=other%20host")}));
}

// ---- The GET wrapper ------------------------------------------------------------------------

class HttpGetTest : public ::testing::Test {
 protected:
  std::string Url() const { return "http://" + server_.host() + "/client.html?a=1"; }
  HttpServer server_;
  // Filling the buffer with 'z' makes a missing terminator show up in the string checks.
  std::vector<char> response_ = std::vector<char>(kResponseBufferSize, 'z');
};

// With no answer set, the server sends 200 with the body "xx".
TEST_F(HttpGetTest, TrueOnlyFor200) {
  EXPECT_TRUE(HttpGet(Url().c_str(), response_.data()));
  EXPECT_STREQ(response_.data(), "xx");
  server_.SetAnswer(HttpServer::Answer::Slowly, 200, 5, std::chrono::milliseconds(300));
  EXPECT_TRUE(HttpGet(Url().c_str(), response_.data()));
  EXPECT_STREQ(response_.data(), "xxxxx");
  server_.SetAnswer(HttpServer::Answer::Now, 404, 3);
  EXPECT_FALSE(HttpGet(Url().c_str(), response_.data()));
  // Each call made exactly one request, so the 404 was not retried.
  EXPECT_EQ(server_.RequestLines(), std::vector<std::string>(3, "GET /client.html?a=1 HTTP/1.1"));
}

TEST_F(HttpGetTest, BodyLargerThanTheBufferFails) {
  // The buffer also needs a byte for the terminator, so a body of kResponseBufferSize bytes cannot
  // fit.
  server_.SetAnswer(HttpServer::Answer::Now, 200, kResponseBufferSize);  // one byte too many
  EXPECT_FALSE(HttpGet(Url().c_str(), response_.data()));
  // Even after the failure, a terminator lies within the buffer.
  EXPECT_LT(strnlen(response_.data(), kResponseBufferSize), kResponseBufferSize);
  server_.SetAnswer(HttpServer::Answer::Now, 200, kResponseBufferSize - 1);  // exactly fits
  EXPECT_TRUE(HttpGet(Url().c_str(), response_.data()));
  EXPECT_EQ(std::strlen(response_.data()), kResponseBufferSize - 1);
}

TEST_F(HttpGetTest, SilentServerEndsAtTheTimeLimit) {
  server_.SetAnswer(HttpServer::Answer::Never);
  // The call ends false at the wrapper's time limit instead of waiting forever, and only one
  // request was made.
  EXPECT_FALSE(HttpGet(Url().c_str(), response_.data()));
  EXPECT_EQ(server_.RequestLines().size(), 1u);
}

TEST(WriteToFixedBuffer, AppendsUntilOnlyTheTerminatorFits) {
  char data[8] = {};
  FixedBuffer buffer{data, sizeof data};
  char chunk[] = "abcd";
  // Each call returns how many bytes it took. After 4 and then 3 bytes, 7 of the 8 bytes are used,
  // and the eighth is the terminator.
  EXPECT_EQ(WriteToFixedBuffer(chunk, 1, 4, &buffer), 4u);
  EXPECT_EQ(WriteToFixedBuffer(chunk, 1, 3, &buffer), 3u);
  EXPECT_STREQ(data, "abcdabc");
  // The call takes nothing rather than part of the chunk, and the contents stay as they were.
  EXPECT_EQ(WriteToFixedBuffer(chunk, 1, 1, &buffer), 0u);  // would leave no room for the NUL
  EXPECT_STREQ(data, "abcdabc");
}

// ---- Trace ------------------------------------------------------------------------------

// Each line as the handle's style function sees it: source, line, level and the formatted text.
// The function then stops the line, so no output is needed.
std::vector<std::string> g_traceLines;

// Text longer than 255 characters is cut by vsnprintf. Each line is kept as "source:line:level:
// text" so that whole lines can be compared.
int CaptureLine(LOG*, LOGBUF*, const char* sourceFile, int sourceLine, int level, const char* format,
                va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  g_traceLines.push_back(std::string(sourceFile) + ":" + std::to_string(sourceLine) + ":" +
                         std::to_string(level) + ": " + text);
  return 1;
}

TEST(CurlTrace, GoesNowhereUnlessTheHolderIsEnabled) {
  CLogHolder holder;
  // With the holder disabled nothing is logged and the call returns 0. When it is enabled but has
  // no handle, the call returns 1.
  EXPECT_EQ(LogIfEnabled(holder, 1, "f", "%s", "x"), 0);
  holder.m_bEnabled = true;
  EXPECT_EQ(LogIfEnabled(holder, 1, "f", "%s", "x"), 1);  // enabled without a handle
  char text[] = "hello";
  EXPECT_EQ(CurlDebugTrace(nullptr, CURLINFO_TEXT, text, 5, nullptr), 0);
}

TEST(CurlTrace, EnabledHolderWritesOneDebugLinePerEvent) {
  LOG* log = CreateLogHandle();
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(SetLogLevel(log, LOG_LEVEL_DEBUG), 0);
  ASSERT_EQ(SetLogStyles(log, LOG_STYLE_CALLBACK, &CaptureLine), 0);
  // The global holder is what CurlDebugTrace writes through. It is disabled and cleared before the
  // handle is destroyed, so it never keeps a destroyed handle.
  curlLogHolder.m_pLog = log;
  curlLogHolder.m_bEnabled = true;
  g_traceLines.clear();
  char text[] = "hello, and more";
  // Only 5 bytes are passed, so only "hello" is logged: the length given, not a terminator, bounds
  // the text.
  CurlDebugTrace(nullptr, CURLINFO_TEXT, text, 5, nullptr);
  CurlDebugTrace(nullptr, CURLINFO_HEADER_OUT, text, 5, nullptr);
  CurlDebugTrace(nullptr, CURLINFO_SSL_DATA_IN, text, 5, nullptr);
  // A type the trace does not know is still logged, with the label "UnKown".
  CurlDebugTrace(nullptr, static_cast<curl_infotype>(99), text, 5, nullptr);
  curlLogHolder.m_bEnabled = false;
  curlLogHolder.m_pLog = nullptr;
  DestroyLogHandle(log);
  // Text events are logged from one source line and every other type from a second one, all at
  // level 0.
  EXPECT_EQ(g_traceLines, (std::vector<std::string>{
                              "..\\Common\\ZUcurl:46:0: CURLINFO_TEXT == Info: hello",
                              "..\\Common\\ZUcurl:70:0: DataType = => Send header, data=hello",
                              "..\\Common\\ZUcurl:70:0: DataType = <= Recv SSL data, data=hello",
                              "..\\Common\\ZUcurl:70:0: DataType = <= UnKown, data=hello",
                          }));
}

}  // namespace
