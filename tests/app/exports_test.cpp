// The executable's dynamic symbol table: the logging library's C API and its version word are
// exported, and no other symbol of our own libraries is.
#include <QProcess>
#include <QSet>
#include <QtTest>

namespace {

// Defined global symbol names printed by nm (optionally only the strong ones).
QSet<QString> definedSymbols(const QStringList& arguments, bool strongOnly) {
  // Runs the nm tool whose path the build puts in TESSEL_NM, then takes the last field of each
  // output line as a symbol name and the field before it as the symbol type.
  QProcess nm;
  nm.start(TESSEL_NM, arguments);
  // A timeout after 60 s or a nonzero exit code gives an empty set and a warning, so the caller
  // sees no symbols at all.
  if (!nm.waitForFinished(60000) || nm.exitCode() != 0) {
    qWarning() << "nm failed:" << nm.readAllStandardError();
    return {};
  }
  QSet<QString> names;
  for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    // Lines with fewer than three fields carry no address, type and name together, so they are
    // skipped.
    if (fields.size() < 3) continue;
    const QByteArray type = fields[fields.size() - 2];
    // With strongOnly set, only the one-letter types T, D, B, R and G pass; lower-case local types
    // and weak types are dropped.
    if (strongOnly && QByteArray("TDBRG").indexOf(type) < 0) continue;
    names.insert(QString::fromLatin1(fields.last()));
  }
  return names;
}

}  // namespace

class ExportsTest : public QObject {
  Q_OBJECT

 private slots:
  void exportsExactlyTheLoggingApi() {
    QFile listFile(TESSEL_EXPORTS_LIST);
    QVERIFY(listFile.open(QIODevice::ReadOnly));
    QSet<QString> api;
    // Each line ending in ';' other than the closing "};" names one symbol, taken without its ';'.
    // For example, "WriteLog;" gives "WriteLog".
    for (QByteArray line : listFile.readAll().split('\n')) {
      line = line.trimmed();
      if (line.endsWith(';') && line != "};") api.insert(QString::fromLatin1(line.chopped(1)));
    }
    for (const char* name : {"_LOG_VERSION_1_0_8", "CreateLogHandle", "DestroyLogHandle",
                             "WriteLog", "WriteLogG", "SetLogOutput"}) {
      QVERIFY2(api.contains(name), name);
    }

    const QSet<QString> exported =
        definedSymbols({"-D", "--defined-only", QStringLiteral(TESSEL_EXE)}, false);
    QSet<QString> ours;
    // The archive list is split on '|', and empty pieces, such as those left by a trailing '|',
    // are skipped.
    for (const QString& archive : QStringLiteral(TESSEL_OWN_ARCHIVES).split('|')) {
      if (!archive.isEmpty()) ours += definedSymbols({"--defined-only", "-g", archive}, true);
    }
    // If nm had failed here, the set would be empty and the extra-symbol check below would pass
    // without testing anything.
    QVERIFY(!ours.isEmpty());
    const QSet<QString> missing = api - exported;
    QVERIFY2(missing.isEmpty(), qPrintable("not exported: " + QStringList(missing.values()).join(' ')));
    // Only exported names that one of our archives defines count, so symbols from other libraries
    // may still be exported.
    const QSet<QString> extra = (exported & ours) - api;
    QVERIFY2(extra.isEmpty(), qPrintable("exported: " + QStringList(extra.values()).join(' ')));
  }
};

QTEST_MAIN(ExportsTest)
#include "exports_test.moc"
