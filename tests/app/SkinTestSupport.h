// Helpers of the app tests: pictures made in code, saved as .bmp bytes, and a resource table
// that a test registers with the platform layer for its own lifetime.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <deque>
#include <string>
#include <vector>

#include "platform/Win32.h"

namespace apptest {

// A 24-bit .bmp file of `image`.
inline QByteArray bmpBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
  return bytes;
}

// A picture of one colour.
inline QImage solid(QSize size, QRgb rgb) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(rgb));
  return image;
}

// Resources added here are registered at once and stay valid until the table is destroyed,
// which clears the process's table again.
class ResourceTable {
 public:
  ~ResourceTable() { platform::RegisterResourceTable(nullptr, 0); }

  void add(const char* type, WORD id, const QByteArray& bytes) {
    texts_.emplace_back(type);
    data_.push_back(bytes);
    rebuild(/*intType=*/0, id);
  }
  void addBitmap(WORD id, const QImage& image) {
    data_.push_back(bmpBytes(image));
    rebuild(/*intType=*/2, id);
  }

 private:
  void rebuild(WORD intType, WORD id) {
    keys_.push_back({intType, intType ? nullptr : texts_.back().c_str(), id});
    entries_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      const Key& key = keys_[i];
      entries_.push_back({key.intType ? MAKEINTRESOURCEA(key.intType) : key.type,
                          MAKEINTRESOURCEA(key.id), data_[i].constData(),
                          static_cast<std::size_t>(data_[i].size())});
    }
    platform::RegisterResourceTable(entries_.data(), entries_.size());
  }
  struct Key {
    WORD intType;
    const char* type;
    WORD id;
  };
  std::deque<std::string> texts_;
  std::deque<QByteArray> data_;
  std::vector<Key> keys_;
  std::vector<platform::ResourceEntry> entries_;
};

}  // namespace apptest
