// The usage report: one HTTP GET per event to the monitoring endpoint, carrying the game type, a
// version text, the event code, the machine identity and, for engine events, the engine's text.
// Fire and forget: no caller needs the result. Threading: any thread, several at once. The
// caller checks the texts, gathers the identity and builds the URL (a few local queries); the GET
// itself goes to the report sender's thread (ReportSender.h), so no caller waits for the network.
// Results of 0 mean the report was made (sent later, or not at all when libcurl is not set up).
#pragma once

#include <string>

constexpr int REPORT_EVENT_STEP_DONE = 16;
constexpr int REPORT_EVENT_START = 24;
constexpr int REPORT_EVENT_FAILED = 25;

// Report with the fixed game type and a wide version text. 1 empty game type, 2 missing or empty
// version, 99 when an exception escapes, else ReportStatusW's result.
int ReportStatus(const wchar_t* version, int param);

// Converts game type and version to ANSI heap texts and calls ReportStatusGuarded; 2 for a null
// version.
int ReportStatusW(const wchar_t* version, int param);

// ReportStatusA with exceptions caught: 99 when one escapes.
int ReportStatusGuarded(const char* gameType, const char* version, int param);

// 1 missing or empty game type, 2 missing or empty version, else 0 (sent or not).
int ReportStatusA(const char* gameType, const char* version, int param);

// Report of an engine event with its text. 1 empty game type, 2 empty version, 3 missing or empty
// text (nothing is sent), else 0.
int ReportMessage(const char* text, int param);

// Wide text to ANSI text, with its terminator, into `target` of `capacity` bytes (cut to fit).
void WideToAnsi(const wchar_t* text, char* target, int capacity);

// MD5 of the text up to its terminator as 32 lower-case hexadecimal digits: "" =>
// "d41d8cd98f00b204e9800998ecf8427e".
std::string ReportDigestHex(const char* text);

namespace detail {

// The monitoring endpoint's host[:port]; the build setting TESSEL_REPORT_HOST unless replaced.
std::string ReportHost();

// Replaces the endpoint's host for the rest of the process (tests point reports at their own
// server on 127.0.0.1); an empty text restores the build setting. Set it while no report runs.
void SetReportHostForTesting(const std::string& host);

}  // namespace detail
