// Helpers of the application tests: a resource table registered with the platform layer that
// holds the program's skin art (read from the build's painted files) and whatever a test adds,
// a driver that runs steps while a modal dialog waits, and masked screenshots.
// Threading: UI thread.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRegion>
#include <QString>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Win32.h"

namespace apptest {

// A resource table of texts, integer types and byte blobs; every change registers it anew, and
// its end clears the process's table.
class AppResources {
 public:
  AppResources() = default;
  ~AppResources() { platform::RegisterResourceTable(nullptr, 0); }
  AppResources(const AppResources&) = delete;
  AppResources& operator=(const AppResources&) = delete;

  // A resource with a text type name.
  void add(const std::string& type, WORD id, QByteArray bytes) {
    items_.push_back({type, 0, id, std::move(bytes)});
    registerAll();
  }
  // A resource with an integer type (RT_BITMAP 2, RT_GROUP_ICON 14).
  void addInt(WORD type, WORD id, QByteArray bytes) {
    items_.push_back({std::string(), type, id, std::move(bytes)});
    registerAll();
  }

  // The program's skin art: every "<id> <file> <type>" line of the resource manifest, read from
  // the folder that the build painted. False when a file is missing.
  bool addSkinArt(const QString& manifest, const QString& skinDir) {
    QFile file(manifest);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QTextStream lines(&file);
    while (!lines.atEnd()) {
      const QStringList fields = lines.readLine().simplified().split(QLatin1Char(' '));
      bool isNumber = false;
      const int id = fields.value(0).toInt(&isNumber);
      if (!isNumber || fields.size() < 3) continue;
      QFile art(skinDir + QLatin1Char('/') + fields[1]);
      if (!art.open(QIODevice::ReadOnly)) return false;
      const WORD type = fields[2] == QLatin1String("RT_GROUP_ICON") ? 14 : 2;
      items_.push_back({std::string(), type, static_cast<WORD>(id), art.readAll()});
    }
    registerAll();
    return true;
  }

 private:
  struct Item {
    std::string type;
    WORD intType;
    WORD id;
    QByteArray bytes;
  };
  void registerAll() {
    entries_.clear();
    for (const Item& item : items_) {
      entries_.push_back({item.intType ? MAKEINTRESOURCEA(item.intType) : item.type.c_str(),
                          MAKEINTRESOURCEA(item.id), item.bytes.constData(),
                          static_cast<std::size_t>(item.bytes.size())});
    }
    platform::RegisterResourceTable(entries_.data(), entries_.size());
  }
  std::deque<Item> items_;
  std::vector<platform::ResourceEntry> entries_;
};

// Calls `step` every 10 ms from the event loop (also inside modal loops) until it returns true.
// After `limitMs` the driver gives up: `onTimeout` runs once and the driver stops.
class Driver : public QObject {
 public:
  Driver(std::function<bool()> step, int limitMs, std::function<void()> onTimeout)
      : step_(std::move(step)), onTimeout_(std::move(onTimeout)), limitMs_(limitMs) {
    clock_.start();
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start();
  }
  bool finished() const { return finished_; }
  bool timedOut() const { return timedOut_; }

 private:
  void tick() {
    if (finished_ || busy_) return;
    busy_ = true;  // a step that opens a modal loop must not be re-entered from it
    if (clock_.elapsed() > limitMs_) {
      timedOut_ = finished_ = true;
      timer_.stop();
      if (onTimeout_) onTimeout_();
    } else if (step_()) {
      finished_ = true;
      timer_.stop();
    }
    busy_ = false;
  }
  std::function<bool()> step_;
  std::function<void()> onTimeout_;
  int limitMs_;
  QElapsedTimer clock_;
  QTimer timer_;
  bool finished_ = false;
  bool timedOut_ = false;
  bool busy_ = false;
};

// The widget as the screen shows it: rendered into a transparent picture, so that pixels outside
// its mask stay transparent.
inline QImage maskedShot(QWidget* widget) {
  QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget->render(&image);
  return image;
}

}  // namespace apptest
