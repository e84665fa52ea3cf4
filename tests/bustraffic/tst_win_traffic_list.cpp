// The traffic list: row rendering (texts, icons, joining lines), and the cursor, selection, key,
// mouse and wheel rules of the self-drawn list over a file-backed model.

#include "traffic_list_model.h"
#include "traffic_list_view.h"
#include "traffic_test_util.h"

#include "kvx_texts.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace bttest;

namespace {
// Builds a list entry from ClearedTraffic with the given ActiveData mask and a fixed LTime of 0.5.
// The status, address mode and address are cut to their 8-bit fields, and the address defaults to
// 0.
TKVXLogData Entry(TActiveData ad, int ts, int am, int address = 0) {
    TKVXLogData e = ClearedTraffic();
    e.ActiveData = ad;
    e.LTime = 0.5;
    e.TrafficStatus = int8_t(ts);
    e.AddrMode = uint8_t(am);
    e.Address = uint8_t(address);
    return e;
}
} // namespace

// init gives each test function a new file, model and view; clickSetsCursor also calls cleanup and
// init itself to start over.
class TstWinTrafficList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowTexts_data();
    void rowTexts();
    void emptyLog();
    void keys_data();
    void keys();
    void shiftDownExtendsSelection();
    void clickSetsCursor();
    void wheel_data();
    void wheel();
    void highResolutionWheel();
    void newEntriesAppearWithoutReset();
    void painting();

private:
    void Fill(int n);

    QTemporaryDir FDir;
    TKVXTexts FTexts;
    TLogFile* FFile = nullptr;
    TLogFile* FEdges = nullptr;
    TTrafficListModel* FModel = nullptr;
    TTrafficListView* FView = nullptr;
    int FRun = 0;
};

void TstWinTrafficList::initTestCase() {
    QVERIFY(FDir.isValid());
    // rowTexts compares texts from these lists, such as "Interrogation" and "Parity Error", so
    // nothing can pass without them.
    QVERIFY2(FTexts.LoadTextLists(), "the text lists were not found (KVX_DATA_DIR names their folder)");
}

void TstWinTrafficList::init() {
    // Every run gets a new, numbered file, created and opened, with the full list-entry record
    // size.
    FFile = new TLogFile(cKVXLogDataSize);
    FFile->Name = FDir.filePath(QStringLiteral("list%1.trf").arg(++FRun));
    QVERIFY(FFile->Create());
    QVERIFY(FFile->Open());
    // The edge file is built but neither created nor opened here; the model and the row texts get
    // only empty edge data.
    FEdges = new TLogFile(cKVXLogEdgesSize);
    FModel = new TTrafficListModel(*FFile, *FEdges, &FTexts);
    FView = new TTrafficListView(FModel, *FFile);
    // Sized for ten rows plus fixed extra pixels; keys() checks that this gives PageLines() == 10.
    FView->resize(900, 20 + 3 + 10 * FView->RowHeight() + 4);
    FView->show();
    // Waits until the window is exposed, so key, mouse and grab calls reach a drawn view.
    QVERIFY(QTest::qWaitForWindowExposed(FView));
}

void TstWinTrafficList::cleanup() {
    // The view goes before the model, and both go before the files they refer to.
    delete FView;
    delete FModel;
    delete FEdges;
    delete FFile;
}

// Appends n entries carrying time and address, with address i & 0xFF. Because i starts at 0 on
// every call, Fill(20) followed by Fill(30) puts address 25 on row 45. It then clears the cursor
// (-1), shows the list from the top and lets the view read the new count.
void TstWinTrafficList::Fill(int n) {
    for (int i = 0; i < n; ++i) {
        TKVXLogData e = Entry(AdBit(adTime) | AdBit(adAddress), -4, 6, i & 0xFF);
        uint8_t rec[cKVXLogDataSize];
        e.WriteTo(rec);
        QVERIFY(FFile->Append(rec) >= 0);
    }
    FFile->ItemFocused = -1;
    FFile->DisplayStart = 0;
    FView->ShowLogEntrys();
}

void TstWinTrafficList::rowTexts_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("commands");
    QTest::addColumn<QStringList>("texts"); // columns AddrMode, Addr, Command, Extension, Receive Status, Answer
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("join");
    QTest::addColumn<int>("commandAlign");
    // kind picks the entry built in rowTexts. An icon of -1 means no icon, and the command
    // alignment is only checked when the command column has text.
    QTest::newRow("event of priority 2") << 0 << true << QStringList{"KVX Limit Current", "", "01 02 03 04 ", "", "", ""}
                                         << imMiddlePriority << int(jlNone) << int(caLeft);
    QTest::newRow("event between send and answer")
        << 1 << true << QStringList{"KVX FET Switch Control", "", "09 ", "", "", ""} << imLowPriority << int(jlThrough)
        << int(caLeft);
    QTest::newRow("send waiting for its answer, hex command")
        << 2 << false << QStringList{"Command with Extension", "16", "28", "AA BB ", "", ""} << -1 << int(jlSendDown)
        << int(caCenter);
    QTest::newRow("answer of a send above")
        << 3 << true << QStringList{"", "", "", "", "OK", "55 66 "} << -1 << int(jlRecvUp) << int(caLeft);
    QTest::newRow("parity error raises the icon")
        << 4 << false << QStringList{"Interrogation", "5", "20", "", "Parity Error", ""} << imLowPriority << int(jlNone)
        << int(caCenter);
    QTest::newRow("repeated send waiting") << 5 << false << QStringList{"Interrogation", "5", "20", "", "", ""}
                                           << imRepetitiveError << int(jlThrough) << int(caCenter);
    // A command whose low bits carry data (0x42 = WriteOutReg with data 2): with "Show Command Texts"
    // its data bits lead the extension.
    QTest::newRow("command with data bits, texts") << 6 << true << QStringList{"Interrogation", "5", "WriteOutReg", "02 AA BB ", "", ""}
                                                 << -1 << int(jlNone) << int(caLeft);
    QTest::newRow("command with data bits, hex") << 6 << false << QStringList{"Interrogation", "5", "42", "AA BB ", "", ""}
                                               << -1 << int(jlNone) << int(caCenter);
}

void TstWinTrafficList::rowTexts() {
    QFETCH(int, kind);
    QFETCH(bool, commands);
    QFETCH(QStringList, texts);
    QFETCH(int, icon);
    QFETCH(int, join);
    QFETCH(int, commandAlign);
    TKVXLogData e;
    switch (kind) {
    case 0:
        // Event of type etKvxLimitCurrent carried in the address-mode field, with four data bytes
        // shown as "01 02 03 04 ".
        e = Entry(AdBit(adTime) | AdBit(adAddrMode) | AdBit(adSendData), -4, etKvxLimitCurrent);
        e.SendDataCount = 4;
        for (int i = 0; i < 4; ++i) e.Extension[i] = uint8_t(i + 1);
        break;
    case 1:
        e = Entry(0x2023, -4, etKvxFetSwitchControl);
        e.SendDataCount = 1;
        e.Extension[0] = 9;
        break;
    case 2:
        e = Entry(0x313F, -4, 5, 16);
        e.Command = 0x28;
        e.SendDataCount = 4;
        e.Extension[0] = 0xAA;
        e.Extension[1] = 0xBB;
        e.Extension[2] = 0xCC; // beyond the telegram: not shown
        break;
    case 3:
        e = Entry(0x2641, -4, 0);
        e.RecvDataCount = 2;
        e.RecvData[0] = 0x55;
        e.RecvData[1] = 0x66;
        break;
    case 4:
        e = Entry(AdBit(adAddrMode) | AdBit(adAddress) | AdBit(adCommand) | AdBit(adRecvStatus), -4, 6, 5);
        e.Command = 0x20;
        e.ExpectedRecvCount = 1;
        e.RecvStatus = -2;
        break;
    case 5:
        // Traffic status 0 and waiting for an answer; the expected icon is imRepetitiveError.
        e = Entry(AdBit(adAddrMode) | AdBit(adAddress) | AdBit(adCommand) | AdBit(adWaitingForRecvData), 0, 6, 5);
        e.Command = 0x20;
        break;
    case 6:
        e = Entry(AdBit(adAddrMode) | AdBit(adAddress) | AdBit(adCommand) | AdBit(adSendData), -4, 6, 5);
        e.Command = 0x42;
        e.SendDataCount = 4;
        e.Extension[0] = 0xAA;
        e.Extension[1] = 0xBB;
        break;
    }
    // Built with an empty edge record. commands picks command texts over hex, which also moves the
    // command text from centred to left-aligned.
    const TRowTexts r = BuildRowTexts(e, TKVXLogEdges(), &FTexts, commands);
    const QStringList got{r.Text[lcAddrMode], r.Text[lcAddress], r.Text[lcCommand],
                          r.Text[lcExtension], r.Text[lcRecvStatus], r.Text[lcAnswer]};
    QCOMPARE(got, texts);
    QCOMPARE(r.Icon, icon);
    QCOMPARE(int(r.Join), join);
    // Skipped for the answer row, whose command column is empty.
    if (!r.Text[lcCommand].isEmpty()) QCOMPARE(int(r.Align[lcCommand]), commandAlign);
}

// With no entries, the scroll bar is disabled and Down leaves the cursor at -1. Across both calls
// exactly one CursorChanged is sent, carrying -1.
void TstWinTrafficList::emptyLog() {
    QSignalSpy cursor(FView, &TTrafficListView::CursorChanged);
    FView->ShowLogEntrys();
    QVERIFY(!FView->verticalScrollBar()->isEnabled());
    QCOMPARE(FModel->rowCount(), 0);
    QTest::keyClick(FView, Qt::Key_Down);
    QCOMPARE(FFile->ItemFocused, qint64(-1));
    // No cursor, so the diagram is told there is none.
    QCOMPARE(cursor.count(), 1);
    QCOMPARE(cursor.at(0).at(0).toLongLong(), qint64(-1));
}

// With 100 entries and ten lines per page, a page key moves nine lines: 5 goes to 14 and 50 to 41.
// The first and last entries (0 and 99) clamp every move.
void TstWinTrafficList::keys_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("cursor");
    QTest::newRow("down") << 5 << int(Qt::Key_Down) << 6;
    QTest::newRow("up") << 5 << int(Qt::Key_Up) << 4;
    QTest::newRow("up at first") << 0 << int(Qt::Key_Up) << 0;
    QTest::newRow("down at last") << 99 << int(Qt::Key_Down) << 99;
    QTest::newRow("page down") << 5 << int(Qt::Key_PageDown) << 14;
    QTest::newRow("page down near end") << 95 << int(Qt::Key_PageDown) << 99;
    QTest::newRow("page up") << 50 << int(Qt::Key_PageUp) << 41;
    QTest::newRow("page up near start") << 3 << int(Qt::Key_PageUp) << 0;
}

void TstWinTrafficList::keys() {
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, cursor);
    Fill(100);
    QCOMPARE(FView->PageLines(), 10);
    FView->SetCursor(start, false);
    QTest::keyClick(FView, Qt::Key(key));
    QCOMPARE(FFile->ItemFocused, qint64(cursor));
    // Without shift the selection collapses onto the cursor; the cursor is on the page.
    QCOMPARE(FFile->SelectionPos1, qint64(cursor));
    QCOMPARE(FFile->SelectionPos2, qint64(cursor));
    // The view scrolls as needed, so the cursor ends up between DisplayStart and DisplayStart + 9.
    QVERIFY(FFile->DisplayStart <= cursor && cursor < FFile->DisplayStart + FView->PageLines());
}

// Shift+Down keeps the anchor at 5 while the selection end and the cursor go to 8.
void TstWinTrafficList::shiftDownExtendsSelection() {
    Fill(100);
    FView->SetCursor(5, false);
    for (int i = 0; i < 3; ++i) QTest::keyClick(FView, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(FFile->SelectionPos1, qint64(5));
    QCOMPARE(FFile->SelectionPos2, qint64(8));
    QCOMPARE(FFile->ItemFocused, qint64(8));
    // The selected rows are drawn in the selection colour while the list has the focus.
    FView->setFocus();
    QTRY_VERIFY(FView->hasFocus());
    const QImage img = FView->viewport()->grab().toImage();
    const int rowH = FView->RowHeight();
    // Thirty pixels into the Extension column, which Fill's entries leave empty, so only the
    // background is sampled.
    const int x = FView->Header()->sectionViewportPosition(lcExtension) + 30;
    // Row 6 is inside the selection. Row 8 holds the cursor and is drawn in another colour, and
    // row 9 is outside the selection and white.
    QCOMPARE(QColor(img.pixel(x, 6 * rowH + rowH / 2 + 1)), TTrafficListView::clSelection);
    QVERIFY(QColor(img.pixel(x, 8 * rowH + rowH / 2 + 1)) != TTrafficListView::clSelection);
    QCOMPARE(QColor(img.pixel(x, 9 * rowH + rowH / 2 + 1)), QColor(Qt::white));
}

void TstWinTrafficList::clickSetsCursor() {
    Fill(100);
    FFile->DisplayStart = 20;
    FView->ShowLogEntrys();
    QSignalSpy cursor(FView, &TTrafficListView::CursorChanged);
    const int rowH = FView->RowHeight();
    // The list shows from entry 20, so a click in the fourth visible row (row 3) sets the cursor
    // to entry 23 and sends one CursorChanged.
    QTest::mouseClick(FView->viewport(), Qt::LeftButton, {}, QPoint(100, 3 * rowH + 2));
    QCOMPARE(FFile->ItemFocused, qint64(23));
    QCOMPARE(cursor.count(), 1);
    // A Shift-click on visible row 6 selects from the cursor at 23 down to 26.
    QTest::mouseClick(FView->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(100, 6 * rowH + 2));
    QCOMPARE(FFile->SelectionPos1, qint64(23));
    QCOMPARE(FFile->SelectionPos2, qint64(26));
    // A click below the last entry of a short log takes the last entry.
    cleanup();
    init();
    Fill(3);
    // Visible row 8 is below the three entries, yet the click still moves the cursor to the last
    // entry, 2.
    QTest::mouseClick(FView->viewport(), Qt::LeftButton, {}, QPoint(100, 8 * rowH + 2));
    QCOMPARE(FFile->ItemFocused, qint64(2));
}

// One notch scrolls 3 lines, 10 with Shift, 100 with Ctrl and 1000 with both; Alt scrolls nothing.
// For example, Ctrl with -2 notches gives 100 + 2 × 100 = 300. The end clamp is 5000 - 10 = 4990,
// and the start clamp stops at 0.
void TstWinTrafficList::wheel_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("notches"); // positive = up
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("expected");
    QTest::newRow("down 3") << 5000 << 100 << -1 << int(Qt::NoModifier) << 103;
    QTest::newRow("up 3") << 5000 << 100 << 1 << int(Qt::NoModifier) << 97;
    QTest::newRow("shift 10") << 5000 << 100 << -1 << int(Qt::ShiftModifier) << 110;
    QTest::newRow("ctrl 100") << 5000 << 100 << -2 << int(Qt::ControlModifier) << 300;
    QTest::newRow("shift ctrl 1000") << 5000 << 100 << -1 << int(Qt::ShiftModifier | Qt::ControlModifier) << 1100;
    QTest::newRow("clamped at end") << 5000 << 4900 << -1 << int(Qt::ShiftModifier | Qt::ControlModifier) << 4990;
    QTest::newRow("clamped at start") << 5000 << 5 << 1 << int(Qt::ShiftModifier) << 0;
    QTest::newRow("alt does nothing") << 5000 << 100 << -1 << int(Qt::AltModifier) << 100;
    QTest::newRow("short log does not scroll") << 8 << 0 << -1 << int(Qt::NoModifier) << 0;
}

void TstWinTrafficList::wheel() {
    QFETCH(int, count);
    QFETCH(int, start);
    QFETCH(int, notches);
    QFETCH(int, modifiers);
    QFETCH(int, expected);
    Fill(count);
    FView->SetCursor(start, false);
    FFile->DisplayStart = start;
    FView->ShowLogEntrys();
    const QPoint pos(50, 20);
    // One notch is a delta of 120, with positive values scrolling up.
    QWheelEvent ev(pos, FView->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                   Qt::KeyboardModifiers(modifiers), Qt::NoScrollPhase, false);
    QApplication::sendEvent(FView->viewport(), &ev);
    QCOMPARE(FFile->DisplayStart, qint64(expected));
    // The wheel moves the page, not the cursor.
    QCOMPARE(FFile->ItemFocused, qint64(start));
    // The scroll bar is only checked when the log is longer than a page; the eight-entry log is
    // not.
    if (count > FView->PageLines()) QCOMPARE(FView->verticalScrollBar()->value(), expected);
}

// The first two deltas of -40 add to -80, under one notch, so nothing moves. The third completes
// -120 and scrolls 3 lines down to 103. Eight deltas of -30 make -240, two notches, giving 109,
// and two of +60 make one notch up, giving 106.
void TstWinTrafficList::highResolutionWheel() {
    // A touchpad or a fine wheel sends parts of a notch; they add up to notches.
    Fill(500);
    FFile->DisplayStart = 100;
    FView->ShowLogEntrys();
    const auto turn = [this](int delta) {
        const QPoint pos(50, 20);
        QWheelEvent ev(pos, FView->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                       Qt::NoModifier, Qt::ScrollUpdate, false);
        QApplication::sendEvent(FView->viewport(), &ev);
    };
    turn(-40);
    turn(-40);
    QCOMPARE(FFile->DisplayStart, qint64(100));
    turn(-40);
    QCOMPARE(FFile->DisplayStart, qint64(103));
    for (int i = 0; i < 8; ++i) turn(-30); // two notches
    QCOMPARE(FFile->DisplayStart, qint64(109));
    turn(60);
    turn(60);
    QCOMPARE(FFile->DisplayStart, qint64(106));
}

// The second Fill adds 30 rows with a single rowsInserted and no reset. Row 45 is i = 25 of that
// call, and the scroll maximum is 50 - 10 = 40.
void TstWinTrafficList::newEntriesAppearWithoutReset() {
    Fill(20);
    QSignalSpy reset(FModel, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(FModel, &QAbstractItemModel::rowsInserted);
    Fill(30);
    QCOMPARE(FModel->rowCount(), 50);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(FModel->data(FModel->index(45, lcAddress)).toString(), QStringLiteral("25"));
    QCOMPARE(FView->verticalScrollBar()->maximum(), 40);
}

void TstWinTrafficList::painting() {
    // Rows: an abstraction start, a cycle inside it, its stop, an event of priority 2 (icon), plain
    // cycles; the cursor on row 5.
    const auto add = [this](TKVXLogData e) {
        uint8_t rec[cKVXLogDataSize];
        e.WriteTo(rec);
        QVERIFY(FFile->Append(rec) >= 0);
    };
    // (No time texts: they would reach the bracket's column.)
    add(Entry(AdBit(adCycleAbstractionStart), -4, 6, 1));
    add(Entry(AdBit(adCycleInAbstraction) | AdBit(adAddress), -4, 6, 2));
    add(Entry(AdBit(adRecvStatus) | AdBit(adCycleAbstractionStop), -4, 6, 3));
    TKVXLogData ev = Entry(AdBit(adAddrMode) | AdBit(adSendData), -4, etKvxLimitCurrent);
    ev.SendDataCount = 4;
    add(ev);
    for (int i = 0; i < 4; ++i) add(Entry(AdBit(adAddress), -4, 6, 10 + i));
    // The cursor goes on row 5, the second of the plain entries 4 to 7 with addresses 10 to 13.
    FFile->ItemFocused = 5;
    FView->ShowLogEntrys();
    const int rowH = FView->RowHeight();
    QHeaderView* h = FView->Header();
    const int xStatus = h->sectionViewportPosition(lcTrafficStatus);
    const int wStatus = h->sectionSize(lcTrafficStatus);
    const int xRecv = h->sectionViewportPosition(lcRecvDataCount);
    // The bracket's vertical line runs three pixels left of the icon column.
    const int xb = xStatus - 3;
    const int xEmpty = h->sectionViewportPosition(lcExtension) + 40; // no text in these rows
    // A row's top pixel in the viewport, one pixel below line × rowH.
    const auto top = [rowH](int line) { return line * rowH + 1; };
    const auto pixel = [](const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); };
    const QColor black(Qt::black);

    // Drawn without the focus first, so the cursor row gets the inactive highlight.
    FView->clearFocus();
    QImage img = FView->viewport()->grab().toImage();
    // Abstraction start and stop on the yellow background, the row inside it white.
    QCOMPARE(pixel(img, xEmpty, top(0) + rowH / 2), TTrafficListView::clAbstractionRect);
    QCOMPARE(pixel(img, xEmpty, top(1) + rowH / 2), QColor(Qt::white));
    QCOMPARE(pixel(img, xEmpty, top(2) + rowH / 2), TTrafficListView::clAbstractionRect);
    // The bracket: from the icon column's right edge at y + 6 left and down, through the row inside,
    // and at the stop down to y + 6 and right to 10 pixels past the "Recv" column's left edge.
    QCOMPARE(pixel(img, xStatus + wStatus - 1, top(0) + 6), black);
    QCOMPARE(pixel(img, xb, top(0) + 6), black);
    QCOMPARE(pixel(img, xb, top(0) + rowH - 2), black);
    // On the start row the line begins at y + 6, so y + 3 still shows the yellow background.
    QCOMPARE(pixel(img, xb, top(0) + 3), TTrafficListView::clAbstractionRect);
    QCOMPARE(pixel(img, xb, top(1) + 1), black);
    QCOMPARE(pixel(img, xb, top(1) + rowH - 2), black);
    QCOMPARE(pixel(img, xb, top(2) + 2), black);
    // The stop row's horizontal line ends between xRecv + 9 (black) and xRecv + 12 (background).
    QCOMPARE(pixel(img, xRecv + 9, top(2) + 6), black);
    QCOMPARE(pixel(img, xRecv + 12, top(2) + 6), TTrafficListView::clAbstractionRect);
    QCOMPARE(pixel(img, xb, top(3) + rowH / 2), QColor(Qt::white)); // no bracket after the stop
    // The event's icon: the priority dot in its column.
    const QImage icon = TTrafficListModel::StatusIcon(imMiddlePriority).toImage();
    // The icon is 15 pixels tall and centred in the row, so (rowH - 15) / 2 + 7 is the middle of
    // its image, matched against icon pixel (7, 7); row 4 has no icon.
    QCOMPARE(pixel(img, xStatus + 7, top(3) + (rowH - 15) / 2 + 7), QColor(icon.pixel(7, 7)));
    QCOMPARE(pixel(img, xStatus + 7, top(4) + (rowH - 15) / 2 + 7), QColor(Qt::white));
    // The cursor row in the inactive highlight without the focus, the active one with it.
    const QPalette& pal = FView->palette();
    QCOMPARE(pixel(img, xEmpty, top(5) + rowH / 2), pal.color(QPalette::Inactive, QPalette::Highlight));
    FView->setFocus();
    QTRY_VERIFY(FView->hasFocus());
    img = FView->viewport()->grab().toImage();
    QCOMPARE(pixel(img, xEmpty, top(5) + rowH / 2), pal.color(QPalette::Active, QPalette::Highlight));
    // With the focus, a dotted white frame around the cursor row.
    int white = 0;
    // Counts white pixels along the cursor row's top line over the first 40 pixels. A dotted frame
    // gives some white but not all of it, so the count must lie between 6 and 39.
    for (int x = 0; x < 40; ++x) white += pixel(img, x, top(5)) == QColor(Qt::white);
    QVERIFY(white > 5 && white < 40);
}

QTEST_MAIN(TstWinTrafficList)
#include "tst_win_traffic_list.moc"
