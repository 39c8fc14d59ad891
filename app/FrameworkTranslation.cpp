// FrameworkTranslation: Qt's Chinese texts for the program's lifetime.
#include "FrameworkTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <cstring>

FrameworkTranslation::FrameworkTranslation() {
  // m_bLoaded is true only when both steps succeed; && skips installing a catalogue that failed to
  // load, so the framework's texts stay English.
  m_bLoaded = m_translator.load(QStringLiteral("qtbase_zh_CN"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
              QCoreApplication::installTranslator(&m_translator);
}

// The translator leaves the application as it goes.
FrameworkTranslation::~FrameworkTranslation() = default;

QString FrameworkTranslation::QtCatalogue::translate(const char* context, const char* sourceText,
                                                     const char* disambiguation, int n) const {
  QString text = QTranslator::translate(context, sourceText, disambiguation, n);
  // A miss in the file icon provider's context is retried under "QFileDialog" with the same source
  // text and count but no disambiguation. Other misses stay empty, so Qt shows the source text.
  if (text.isEmpty() && context != nullptr &&
      std::strcmp(context, "QAbstractFileIconProvider") == 0) {
    text = QTranslator::translate("QFileDialog", sourceText, nullptr, n);
  }
  return text;
}
