// FrameworkTranslation: Qt's Chinese texts for the program's lifetime.
#include "FrameworkTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

FrameworkTranslation::FrameworkTranslation() {
  m_bLoaded = m_translator.load(QStringLiteral("qtbase_zh_CN"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
              QCoreApplication::installTranslator(&m_translator);
}

// The translator leaves the application as it goes.
FrameworkTranslation::~FrameworkTranslation() = default;
