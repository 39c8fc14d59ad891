// Helpers of the update-dialog tests: payload records and tables, the dialog's skin art made in
// code, and an environment per test (scratch folder as current folder, its own temporary folder,
// a local report receiver, recorded message boxes).
#pragma once

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DlgUpdate.h"
#include "InfoRecord.h"
#include "ReportSender.h"
#include "SkinTestSupport.h"
#include "UpdateView.h"
#include "UsageReport.h"
#include "support/HttpServer.h"
#include "support/ScopedTempFolder.h"
#include "support/ScratchDir.h"

namespace apptest {

// The 392 stored bytes of one payload record.
inline QByteArray infoRecord(quint32 id, const std::string& from, const std::string& to,
                             const std::string& path) {
  QByteArray bytes(392, '\0');
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<char>((id >> (8 * k)) & 0xFF);
  std::memcpy(bytes.data() + 4, from.data(), std::min<std::size_t>(from.size(), 64));
  std::memcpy(bytes.data() + 68, to.data(), std::min<std::size_t>(to.size(), 64));
  std::memcpy(bytes.data() + 132, path.data(), std::min<std::size_t>(path.size(), 260));
  return bytes;
}

// The update dialog's pictures: a background with white corners (outside the shape), button
// skins and the progress bar's picture.
inline void addUpdateSkin(ResourceTable& table) {
  QImage back = solid(QSize(457, 248), 0x203040);
  back.setPixel(0, 0, 0xFFFFFFFF);
  back.setPixel(456, 247, 0xFFFFFFFF);
  table.addBitmap(216, back);
  for (WORD id : {235, 236, 226, 228}) table.addBitmap(id, solid(QSize(112, 29), 0x808080));
  for (WORD id : {234, 227}) table.addBitmap(id, solid(QSize(112, 29), 0x000000));
  QImage bar = solid(QSize(387, 15), 0x3060C0);
  bar.setPixel(0, 0, 0xFFFFFFFF);
  table.addBitmap(237, bar);
}

// One received usage report.
struct Report {
  int param = 0;
  QString version;
  QString msg;
};

// The reports the server got, once every report made so far has been sent.
inline std::vector<Report> receivedReports(const testsupport::HttpServer& server) {
  TheReportSender().WaitUntilIdle(std::chrono::minutes(1));
  std::vector<Report> reports;
  for (const std::string& line : server.RequestLines()) {
    // "GET /client.html?<query> HTTP/1.1"
    const QString text = QString::fromStdString(line);
    const QString target = text.section(' ', 1, 1);
    const QUrlQuery query(QUrl(QStringLiteral("http://host") + target));
    reports.push_back({query.queryItemValue("param", QUrl::FullyDecoded).toInt(),
                       query.queryItemValue("version", QUrl::FullyDecoded),
                       query.queryItemValue("Msg", QUrl::FullyDecoded)});
  }
  return reports;
}

inline std::vector<int> reportParams(const testsupport::HttpServer& server) {
  std::vector<int> params;
  for (const Report& report : receivedReports(server)) params.push_back(report.param);
  return params;
}

inline QStringList listLines(const CDlgUpdate& dialog) {
  QStringList lines;
  for (int i = 0; i < dialog.listInfo()->count(); ++i) lines << dialog.listInfo()->item(i)->text();
  return lines;
}

// Runs `run` each time `target` gets an event of `type` (before the target handles it).
class OnEvent : public QObject {
 public:
  OnEvent(QObject* target, QEvent::Type type, std::function<void()> run)
      : type_(type), run_(std::move(run)) {
    target->installEventFilter(this);
  }
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == type_) run_();
    return false;
  }

 private:
  QEvent::Type type_;
  std::function<void()> run_;
};

// A paint device that keeps the texts painted on it (each run of text as the painter hands it
// over) and draws nothing.
class TextRecorder : public QPaintDevice {
 public:
  explicit TextRecorder(QSize size) : size_(size), engine_(this) {}
  QPaintEngine* paintEngine() const override { return &engine_; }

  QStringList texts;

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmWidthMM:
        return size_.width() * 254 / 960;
      case PdmHeightMM:
        return size_.height() * 254 / 960;
      case PdmNumColors:
        return INT_MAX;
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
      default:  // the resolutions
        return 96;
    }
  }

 private:
  class Engine : public QPaintEngine {
   public:
    explicit Engine(TextRecorder* device) : device_(device) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override {
      device_->texts << item.text();
    }
    Type type() const override { return QPaintEngine::User; }

   private:
    TextRecorder* device_;
  };
  QSize size_;
  mutable Engine engine_;
};

// The update dialog as the worker sees it, without the dialog: lines and boxes recorded, no
// window for the engine.
class RecordingView : public UpdateView {
 public:
  explicit RecordingView(std::string game) : game_(std::move(game)) {}
  HWND GetSafeHwnd() const override { return nullptr; }
  const std::string& gamePath() const override { return game_; }
  std::vector<InfoRecord>& infoTable() override { return table_; }
  void AddListLine(const std::string& text) override { lines << QString::fromStdString(text); }
  void EnableButtons(bool) override {}
  void ShowMessageBox(const std::string& text) override { boxes << QString::fromStdString(text); }

  QStringList lines, boxes;

 private:
  std::string game_;
  std::vector<InfoRecord> table_;
};

// The next real message box of the update dialogs (the test hook cleared): what it showed and
// how, and its owner; it is closed by its OK button as soon as it shows.
class RealMessageBox {
 public:
  RealMessageBox() {
    CDlgUpdate::SetMessageBoxHook({});
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      poll_.stop();
      caption = box->windowTitle();
      text = box->text();
      format = box->textFormat();
      owner = box->parentWidget();
      buttons = int(box->buttons().size());
      box->button(QMessageBox::Ok)->click();
    });
    poll_.start(10);
  }

  QString caption, text;
  Qt::TextFormat format = Qt::AutoText;
  QWidget* owner = nullptr;
  int buttons = 0;

 private:
  QTimer poll_;
};

// Everything one dialog test needs; the dialog's resources are the skin plus what the test
// adds to `resources`.
class UpdateEnv {
 public:
  UpdateEnv()
      : scratch_("update"),
        current_(scratch_.path()),
        temp_(scratch_ / "tmp"),
        server_(std::make_unique<testsupport::HttpServer>()) {
    addUpdateSkin(resources);
    detail::SetReportHostForTesting(server_->host());
    CDlgUpdate::SetMessageBoxHook([this](QWidget* owner, const QString& text) {
      boxes << text;
      if (onBox) onBox(owner, text);
    });
  }
  ~UpdateEnv() {
    CDlgUpdate::SetMessageBoxHook({});
    detail::SetReportHostForTesting("");
  }

  const testsupport::ScratchDir& scratch() const { return scratch_; }
  testsupport::HttpServer& server() { return *server_; }
  // Stops the report receiver (a report waiting on it ends).
  void stopServer() { server_.reset(); }

  // A game folder below the scratch folder holding a plain "GameInfo.ini" of `version`.
  std::string makeGame(const std::string& version) {
    const auto game = scratch_ / "game";
    testsupport::WriteFileBytes(game / "GameInfo.ini",
                                "[Version]\r\nVersion=" + version + "\r\n");
    return game.string();
  }

  // Shows the dialog and waits until its worker has returned and queued engine events are done.
  static void runToEnd(CDlgUpdate& dialog) {
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isWorkerRunning(), 120000);
    platform::PumpPendingMessages();
  }

  ResourceTable resources;
  QStringList boxes;
  std::function<void(QWidget*, const QString&)> onBox;

 private:
  testsupport::ScratchDir scratch_;
  testsupport::ScopedCurrentDir current_;
  testsupport::ScopedTempFolder temp_;
  std::unique_ptr<testsupport::HttpServer> server_;
};

}  // namespace apptest
