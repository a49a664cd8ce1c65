// The client library: every program that needs prices reaches the price server TSRServ through these
// operations; windows and their threads use the typed interface over them (price_server.h). Each one is a
// synchronous wrapper around one command of the shared-memory channel (every block's fields in
// protocol/commands.h): it waits for the channel to be free, writes the request, signals the server, waits
// for the reply and copies it out. Nothing in the region belongs to a caller.
//
// Connection: one per process. SrvConnect opens the region "SMN" and the seven events of the
// namespace of env TESSARO_IPC; when the region is absent, or left over by a server that is gone, it
// starts the program TSRServ (from this program's directory, else the current directory) and polls
// for the region 25 times at 100 ms. SrvConnect, SrvDisconnect and SrvShutdown are process-wide: they
// wait until no operation of another thread is running and no operation starts while they run.
//
// Threads: any number of threads may call the operations at once; the channel's idle events admit
// one command per channel at a time, across threads and processes alike. LastServerStatus is the only
// shared state: it holds the status of whichever value operation finished last.
//
// Results:
//   status operations return a Status (protocol/status.h, [[nodiscard]]): 0 on success, 1 when the channel
//   did not become free within 5000 ms,
//     2 when no reply came within 5000 ms, otherwise the server's status (100 no such series,
//     200 no quote, 300, 50000, 60000, 10000 + system error of a failed commit);
//   value operations return the value, or 0 on a time-out; LastServerStatus then holds 1 or 2,
//     otherwise the server's status;
//   flag operations return 1 for success and 0 otherwise.
// On any non-zero status the caller's output is left unchanged (except SrvReadLastQuote with 200,
// which still delivers the day of the series' last entry).
//
// Not connected, every operation answers as if the channel never became free (1). A server that dies
// (even by kill -9) shows at once as a time-out (1 or 2) instead of after the full wait.
//
// Limits of the protocol: a read reply is the caller's only until the server's 1000 ms for taking it
// have passed (a thread stalled that long between reply and copy may see the next command's data);
// a write reply is just the status word, read at once after the ready signal.
//
// Notices: the library never shows a message box. What the user should learn (a server that could
// not be started, a channel time-out) goes to the handler the program sets (SrvSetNoticeHandler),
// and the program shows serverNoticeBox(notice) on its GUI thread if it wants to: the web import
// shows all three, the main program only the failed start (its time-outs are silent).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/day_number.h"
#include "platform/message_box.h"
#include "protocol/channel.h"
#include "protocol/commands.h"
#include "protocol/status.h"

namespace tessaro::client {

using protocol::DayQuote;
using protocol::QuoteRecord;
using protocol::SeriesHeader;
using protocol::SeriesRequest;
using protocol::Status;

// The calling program's main window (an opaque value the connection keeps).
using WindowHandle = std::uintptr_t;

// Client-side results besides the server's status values (protocol/status.h).
using protocol::kResultChannelBusy;  // 1
using protocol::kResultNoReply;      // 2
using protocol::kResultNotSent;      // 3: a request that would not fit the command block

// Connect error numbers left in LastServerStatus. An object of the channel that is not the user's own
// (platform/ipc.h) is refused, never used: 4 for the region, 5..11 for an event; ipcRefusalText(),
// asked on the thread that called SrvConnect, then says which object and what is wrong with it.
inline constexpr std::uint32_t kConnectServerStart = 1;
inline constexpr std::uint32_t kConnectMapRegion = 4;
inline constexpr std::uint32_t kConnectEventBase =
    5;  // 5 RCMD, 6 WCMD, 7 RRDY, 8 WRDY, 9 RIDL, 10 WIDL, 11 CRDY
inline constexpr std::uint32_t kConnectNotAccepted = 13;

// A quote series: the header and one DayQuote per Monday-to-Friday day from the window's start day.
struct QuoteSeries {
    SeriesHeader header{};
    std::vector<DayQuote> days;
};

// A field series: the maximum and minimum over the window, then one value per day.
struct FieldSeries {
    std::uint32_t max = 0;
    std::uint32_t min = 0;
    std::vector<std::uint32_t> values;
};

// The 11 bytes of one stored day record.
using StoredRecord = protocol::StoredBytes;

// ---- connection -------------------------------------------------------------------------------------

// 1 connected (also when already connected: no second connect command), 0 failed with the error
// number in LastServerStatus. Only a failed server start is a notice (StartFailed).
[[nodiscard]] int SrvConnect(WindowHandle window = 0);
// Always 1. Lowers the server's client count itself when the server does not answer.
int SrvDisconnect();
// Always 1: asks the server to end (no reply is awaited) and releases the connection. Waits for the
// free read channel for as long as the server lives.
int SrvShutdown();
[[nodiscard]] bool SrvConnected();
[[nodiscard]] std::uint32_t LastServerStatus();

// What the library has to tell the user.
enum class ServerNotice {
    StartFailed,     // SrvConnect could not start the server, or its region did not appear in time
    ChannelNotFree,  // an operation's channel did not become free within 5000 ms (result 1)
    NoReply,         // an operation's reply did not come within 5000 ms (result 2)
};
// The box for a notice: "Fehler beim Start des Servers.", "Kurs-Server wurde gestopped." and
// "Kurs-Server reagiert nicht.", caption "Tessaro", warning icon.
[[nodiscard]] MessageBoxRequest serverNoticeBox(ServerNotice notice);

// Sets the process's notice handler (an empty function: none, the default). The handler runs on the
// thread whose call met the failure (SrvConnect's caller, or whichever thread ran the operation or
// the PriceServer call: a chart's loading or indicator thread, the import thread, the GUI thread),
// after the channel has been released and before the call returns. Several threads may run it at
// once; it must not block and must not call the library: a program posts the notice to its GUI
// thread and returns. Set it at program start; setting it later is safe, a call already running may
// still use the previous one.
void SrvSetNoticeHandler(std::function<void(ServerNotice)> handler);

// ---- reading ----------------------------------------------------------------------------------------

// Read 28. request.Count days (at most protocol::kMaxSeriesDays); on status 0 `out` receives the
// series (header Status 0, -1 no quote in the window, -2 no such series).
Status SrvReadSeries(const SeriesRequest& request, QuoteSeries& out);
// Read 32 with request.FieldOffset (0 High, 2 Open, 4 Close, 6 Low, 8 volume); at most
// protocol::kMaxFieldSeriesDays days.
Status SrvReadFieldSeries(const SeriesRequest& request, FieldSeries& out);
// Read 20: WKN and Platz of `record` in; on 0 Day, prices and Volume of the series' last stored day
// out; on 200 only Day. The operation sets record.Code itself.
Status SrvReadLastQuote(QuoteRecord& record);
// Read 24: WKN, Platz and Day in; on 0 prices and Volume out (200: no quote that day).
Status SrvReadQuote(QuoteRecord& record);
// Read 36: WKN, Platz and Day of `record`; on 0 `out` receives the 11 stored bytes.
Status SrvReadRawQuote(const QuoteRecord& record, StoredRecord& out);
// Read 40: the number of places of a WKN (0 on any failure); `out` receives them ascending.
[[nodiscard]] std::uint32_t SrvListPlaces(std::uint32_t wkn, std::vector<std::uint32_t>& out);
// Value operations.
[[nodiscard]] DayNumber SrvPlaceLastDate(std::uint32_t platz);  // read 44
[[nodiscard]] DayNumber SrvLastBackupDate();                    // read 48
[[nodiscard]] DayNumber SrvLastUpdateDate();                    // read 52
[[nodiscard]] std::uint32_t SrvCreatedCount();                  // read 68
[[nodiscard]] std::uint32_t SrvWrittenCount();                  // read 72
[[nodiscard]] std::uint32_t SrvIndexKey(std::uint32_t i);       // read 76 (not used by KursFetch)
// Flag operation, read 64.
[[nodiscard]] int SrvResetCounters();
// Read 16: 0 when answered, 1/2 on time-out (also left in LastServerStatus).
Status SrvPing();

// ---- writing ----------------------------------------------------------------------------------------
// Nothing reaches the store files before SrvCommit.

Status SrvBeginWrite();  // write 8
// Write 20: every field of `record` (the operation sets Code); the series is created when missing.
Status SrvWriteQuote(const QuoteRecord& record);
// Write 16: the 11 stored bytes of one day of (WKN, Platz).
Status SrvWriteRawQuote(const StoredRecord& stored, std::uint32_t wkn, std::uint8_t platz, DayNumber day);
// Write 12: waits for the reply without time limit for as long as the server lives (a server that
// dies meanwhile gives 2).
Status SrvCommit();
// Write 28: 1 when the server answered with status 0; 0 for another status and when the channel did
// not become free; 2 when no reply came.
[[nodiscard]] std::uint32_t SrvSetUpdateDate(DayNumber day);
// Write 40: up to 10 bytes of record data from `text`; 0 when answered, 1/2 on time-out.
Status SrvMarkNotTraded(std::uint16_t platz, DayNumber day, std::string_view text);
// Write 24: starts a backup into `directory` without waiting for the reply; 1 when sent, 0 when the
// channel did not become free or the path does not fit the command block (252 bytes).
[[nodiscard]] std::uint32_t SrvStartBackup(std::string_view directory);
// Waits at most 5000 ms for the reply of SrvStartBackup: 1 status 0, 0 another status, 2 time-out.
[[nodiscard]] std::uint32_t SrvWaitWrite();
// Write 32: switch the server to another price directory (ending with '/', at most 255 bytes);
// 0 when answered, 1/2 on time-out, 3 when the path does not fit. The server's status is not read.
Status SrvSetPriceDir(std::string_view directory);
// Write 4: 0 when answered, 1/2 on time-out.
Status SrvWritePing();
// Write 36: as SrvSetUpdateDate (the server ignores the words).
[[nodiscard]] std::uint32_t SrvWriteReserved(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                             std::uint32_t d);

}  // namespace tessaro::client
