// Resource look-ups of the platform layer, bitmaps as images, and the resources that the build
// embeds (the skin art with its sizes and masks, and a table embedded by the same tool).
#include <QtEndian>
#include <QtTest>
#include <cstring>

#include "BitmapResources.h"
#include "EmbeddedResources.h"
#include "SkinPixels.h"
#include "SkinTestSupport.h"

// Registers the table that the embedding tool made for this test; embeddedTable looks up its
// entries.
void registerFixtureResources();

namespace {

// Uses SizeofResource as the length, so the NUL that follows each embedded resource is not part of
// the result.
std::string bytesOf(HRSRC found) {
  const auto* data = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  return std::string(data, SizeofResource(nullptr, found));
}

}  // namespace

class ResourcesTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs after every test function and every data row. Registering an empty table means the next
  // row sees only the resources it adds itself.
  void cleanup() { platform::RegisterResourceTable(nullptr, 0); }

  void findResource_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("expected");  // bytes, or "!<error code>"
    QTest::newRow("type as given") << "InFo" << 188 << "table";
    QTest::newRow("type in other case") << "INFO" << 188 << "table";
    QTest::newRow("path type, any case") << "autopatch_a\\PATCH.zip" << 189 << "zip";
    QTest::newRow("integer type as #N") << "#2" << 300 << "bmp";
    // A type that is not in the table gives 1813; a known type without that id gives 1814, and so
    // does an id that exists only under another type.
    QTest::newRow("missing type") << "nope" << 188 << "!1813";
    QTest::newRow("missing name") << "InFo" << 189 << "!1814";
    QTest::newRow("name of another type") << "msg" << 188 << "!1814";
  }
  void findResource() {
    QFETCH(QString, type);
    QFETCH(int, id);
    QFETCH(QString, expected);
    apptest::ResourceTable table;
    table.add("InFo", 188, "table");
    table.add("msg", 187, "title");
    table.add("AutoPatch_A\\Patch.zip", 189, "zip");
    table.add("#2", 300, "bmp");
    // Clearing the code first means a value left by an earlier call cannot satisfy the comparison.
    SetLastError(0);
    const QByteArray typeText = type.toUtf8();
    HRSRC found = FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), typeText.data());
    if (expected.startsWith('!')) {
      QVERIFY(found == nullptr);
      // Dropping the '!' leaves the number, so "!1813" compares against 1813.
      QCOMPARE(GetLastError(), expected.mid(1).toUInt());
    } else {
      QVERIFY(found != nullptr);
      QCOMPARE(QString::fromStdString(bytesOf(found)), expected);
    }
  }

  void moduleAndHandleErrors() {
    apptest::ResourceTable table;
    table.add("InFo", 188, "");
    QVERIFY(GetModuleHandleA(nullptr) != nullptr);
    QVERIFY(GetModuleHandleA("other.dll") == nullptr);
    int foreign = 0;
    // Although 188 exists, a module pointer that GetModuleHandleA did not return is refused with
    // ERROR_RESOURCE_DATA_NOT_FOUND.
    QVERIFY(FindResourceA(&foreign, MAKEINTRESOURCEA(188), "InFo") == nullptr);
    QCOMPARE(GetLastError(), DWORD{ERROR_RESOURCE_DATA_NOT_FOUND});
    // A resource of size 0 is found and loads to an empty buffer.
    HRSRC empty = FindResourceA(nullptr, MAKEINTRESOURCEA(188), "InFo");
    QVERIFY(empty != nullptr);
    QCOMPARE(SizeofResource(nullptr, empty), DWORD{0});
    QVERIFY(LoadResource(nullptr, empty) != nullptr);
    // Unlike the empty resource above, a null resource handle has size 0 and does not load.
    QCOMPARE(SizeofResource(nullptr, nullptr), DWORD{0});
    QVERIFY(LoadResource(nullptr, nullptr) == nullptr);
  }

  void bitmapObjects() {
    apptest::ResourceTable table;
    QImage picture = apptest::solid(QSize(5, 3), 0x102030);
    // The near-white pixel shows that the round trip keeps exact values and does not round them to
    // white.
    picture.setPixel(4, 2, 0xFFFEFEFE);
    table.addBitmap(300, picture);
    table.add("#2", 301, "not a bitmap");

    HBITMAP bitmap = LoadBitmapW(GetModuleHandleA(nullptr), MAKEINTRESOURCEW(300));
    QVERIFY(bitmap != nullptr);
    BITMAP info{};
    QCOMPARE(GetObjectA(bitmap, sizeof(info), &info), int(sizeof(BITMAP)));
    QCOMPARE(info.bmWidth, LONG{5});
    QCOMPARE(info.bmHeight, LONG{3});
    QCOMPARE(info.bmBitsPixel, WORD{24});
    const QImage image = imageFromBitmap(bitmap);
    QCOMPARE(image.size(), QSize(5, 3));
    QCOMPARE(image.pixel(0, 0) & 0xFFFFFF, 0x102030u);
    QCOMPARE(image.pixel(4, 2) & 0xFFFFFF, 0xFEFEFEu);
    QVERIFY(DeleteObject(bitmap));
    // A handle can be deleted only once; the second delete fails and sets ERROR_INVALID_HANDLE.
    QVERIFY(!DeleteObject(bitmap));
    QCOMPARE(GetLastError(), DWORD{ERROR_INVALID_HANDLE});

    HANDLE viaLoadImage = LoadImageA(nullptr, MAKEINTRESOURCEA(300), IMAGE_BITMAP, 0, 0, 0);
    QVERIFY(viaLoadImage != nullptr);
    QVERIFY(DeleteObject(viaLoadImage));

    // Type-2 bytes that are not a bitmap fail with ERROR_INVALID_DATA, while an absent id fails as
    // a missing name.
    QVERIFY(LoadBitmapW(nullptr, MAKEINTRESOURCEW(301)) == nullptr);
    QCOMPARE(GetLastError(), DWORD{ERROR_INVALID_DATA});
    QVERIFY(LoadBitmapW(nullptr, MAKEINTRESOURCEW(302)) == nullptr);
    QCOMPARE(GetLastError(), DWORD{ERROR_RESOURCE_NAME_NOT_FOUND});
    QVERIFY(loadBitmapImage(302).isNull());
    int notABitmap = 0;
    // GetObjectA returns 0 for a pointer that is not a bitmap handle.
    QCOMPARE(GetObjectA(&notABitmap, sizeof(info), &info), 0);
  }

  // Broken .bmp headers are refused without reading past the resource's bytes.
  void brokenBitmapHeaders_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Builds `total` zero bytes with the "BM" signature. It writes the info-header size at offset
    // 14, then the width at 18, the height at 22 and 24 bits per pixel at 28, each only when the
    // file is long enough to hold it.
    auto header = [](quint32 headerSize, qint32 width, qint32 height, int total) {
      QByteArray file(total, '\0');
      file[0] = 'B';
      file[1] = 'M';
      qToLittleEndian(headerSize, file.data() + 14);
      if (total >= 26) qToLittleEndian(width, file.data() + 18);
      if (total >= 26) qToLittleEndian(height, file.data() + 22);
      if (total >= 30) qToLittleEndian<quint16>(24, file.data() + 28);
      return file;
    };
    // 0xFFFFFFF2 plus the 14-byte file header wraps to exactly 0 in 32 bits, so a bound check that
    // adds the two would pass.
    QTest::newRow("header size wraps the bound") << header(0xFFFFFFF2u, 1, 1, 26);
    // A 40-byte info header starting at offset 14 needs 54 bytes, but the file has only 40.
    QTest::newRow("header longer than the file") << header(40, 1, 1, 40);
    // INT32_MIN is a negative height that cannot be negated without overflow.
    QTest::newRow("lowest height") << header(40, 1, INT32_MIN, 54);
    // Two bytes are shorter than the file header itself.
    QTest::newRow("too short") << QByteArray("BM");
  }
  void brokenBitmapHeaders() {
    QFETCH(QByteArray, bytes);
    apptest::ResourceTable table;
    table.add("#2", 300, bytes);
    SetLastError(0);
    QVERIFY(LoadBitmapW(nullptr, MAKEINTRESOURCEW(300)) == nullptr);
    QCOMPARE(GetLastError(), DWORD{ERROR_INVALID_DATA});
  }

  // The tool embeds text type names byte for byte, "#N" types as integers, sizes exactly, and a
  // NUL after each resource.
  void embeddedTable() {
    registerFixtureResources();
    // The type is asked for in a different case from the one the fixture uses, and the lookup
    // still finds it.
    HRSRC table = FindResourceA(nullptr, MAKEINTRESOURCEA(188), "info");
    QVERIFY(table != nullptr);
    QCOMPARE(bytesOf(table), std::string("0123456789"));
    HRSRC title = FindResourceA(nullptr, MAKEINTRESOURCEA(187), "MSG");
    QVERIFY(title != nullptr);
    // strlen stops at the NUL the tool appends after each resource, so it measures the 12 stored
    // bytes of the title.
    QCOMPARE(std::strlen(static_cast<const char*>(LoadResource(nullptr, title))),
             std::size_t{12});
    HRSRC package = FindResourceA(
        nullptr, MAKEINTRESOURCEA(189),
        "AUTOPATCH_0.01.0000_0.01.0001\\PATCH_0.01.0000_0.01.0001_1.ZIP");
    QVERIFY(package != nullptr);
    QCOMPARE(bytesOf(package), std::string("PK package bytes"));
    // A type given as an integer through MAKEINTRESOURCEA finds the resource the tool embedded
    // from a "#N" name; this one has zero bytes.
    HRSRC empty = FindResourceA(nullptr, MAKEINTRESOURCEA(7), MAKEINTRESOURCEA(77));
    QVERIFY(empty != nullptr);
    QCOMPARE(SizeofResource(nullptr, empty), DWORD{0});
  }

  void skinArt_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("shape");  // "frame": white corners, "solid": no white pixel
    QTest::newRow("215 game-folder background") << 215 << QSize(457, 247) << "frame";
    QTest::newRow("216 update background") << 216 << QSize(457, 248) << "frame";
    QTest::newRow("237 progress bar") << 237 << QSize(387, 15) << "frame";
    // "black" requires every pixel to be black, and an empty shape checks only the size and the
    // 24-bit depth.
    QTest::newRow("219 browse mask") << 219 << QSize(80, 28) << "black";
    QTest::newRow("227 close mask") << 227 << QSize(34, 33) << "black";
    QTest::newRow("223 cancel mask") << 223 << QSize(112, 29) << "rounded mask";
    QTest::newRow("231 start mask") << 231 << QSize(112, 29) << "rounded mask";
    QTest::newRow("234 confirm mask") << 234 << QSize(112, 29) << "rounded mask";
    for (int id : {218, 220}) QTest::newRow(qPrintable(QString::number(id))) << id << QSize(80, 28) << "";
    for (int id : {222, 224, 230, 232, 235, 236}) {
      QTest::newRow(qPrintable(QString::number(id))) << id << QSize(112, 29) << "";
    }
    for (int id : {226, 228}) QTest::newRow(qPrintable(QString::number(id))) << id << QSize(33, 33) << "";
  }
  void skinArt() {
    QFETCH(int, id);
    QFETCH(QSize, size);
    QFETCH(QString, shape);
    registerEmbeddedResources();
    HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));
    QVERIFY(bitmap != nullptr);
    BITMAP info{};
    QVERIFY(GetObjectA(bitmap, sizeof(info), &info) != 0);
    QCOMPARE(QSize(info.bmWidth, info.bmHeight), size);
    QCOMPARE(info.bmBitsPixel, WORD{24});
    const QImage image = imageFromBitmap(bitmap);
    // The handle is released once it has been converted, and the checks below work on the image.
    DeleteObject(bitmap);
    const QRegion region = skin::nonWhiteRegion(image);
    const QPoint corner(0, 0), centre(size.width() / 2, size.height() / 2);
    if (shape == "black") {
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) QCOMPARE(image.pixel(x, y) & 0xFFFFFF, 0u);
      }
    } else if (shape == "frame" || shape == "rounded mask") {
      for (QPoint p : {corner, QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
                       QPoint(size.width() - 1, size.height() - 1)}) {
        QVERIFY2(skin::isWhite(image.pixel(p)), "corners are cut away");
      }
      QVERIFY(region.contains(centre));
      if (shape == "rounded mask") QCOMPARE(image.pixel(centre) & 0xFFFFFF, 0u);
      // The shape is one piece per row: no stray white hole inside the frame.
      for (int y = 0; y < image.height(); ++y) {
        // A row with a white hole inside would split into two rectangles. A row with no non-white
        // pixel would give 0, so that fails here too.
        QCOMPARE(QRegion(region & QRect(0, y, size.width(), 1)).rectCount(), 1);
      }
    }
  }

  void embeddedIcon() {
    registerEmbeddedResources();
    // Icon 128 must load from the embedded resources and be at least 32 pixels wide.
    const QImage icon = loadIconImage(128);
    QVERIFY(!icon.isNull());
    QVERIFY(icon.width() >= 32);
  }
};

QTEST_MAIN(ResourcesTest)
#include "resources_test.moc"
