// The list limit shared by the change lists, and the counting sound service.
#include "list_limits.h"
#include "sound_service.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeWidget>

// Each slot checks one promise of the shared list limit or of the sound service; the data slot
// feeds its twin row by row.
class TstListLimits : public QObject {
    Q_OBJECT
private slots:
    void trimsOldestHalf_data();
    void trimsOldestHalf();
    void treeWidgetKeepsNewest();
    void reentryDoesNothing();
    void soundsAreCounted();
};

// Row i carries the text of i, so after a trim the first row's text equals the number of oldest
// rows that were dropped.
static void Fill(QStandardItemModel& m, int n) {
    for (int i = 0; i < n; ++i) m.appendRow(new QStandardItem(QString::number(i)));
}

// The rows show that the trim removes limit / 2 rounded down from the front, and only once the
// count exceeds the limit: 201 rows at limit 200 lose 100 and keep 101, starting at "100"; 8 rows
// at limit 7 lose 3 and keep 5; at limit 1 half is 0, so 2 rows stay.
void TstListLimits::trimsOldestHalf_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("first");
    QTest::newRow("empty") << 0 << 200 << 0 << QString();
    QTest::newRow("at the limit") << 200 << 200 << 200 << "0";
    QTest::newRow("one over") << 201 << 200 << 101 << "100";
    QTest::newRow("odd limit") << 8 << 7 << 5 << "3";
    QTest::newRow("limit 1") << 2 << 1 << 2 << "0";
}

void TstListLimits::trimsOldestHalf() {
    QFETCH(int, rows);
    QFETCH(int, limit);
    QFETCH(int, left);
    QFETCH(QString, first);
    QStandardItemModel m;
    Fill(m, rows);
    // The call returns false in every row, whether it trimmed or not, so the row count and the
    // first text are what show the effect.
    QCOMPARE(MaxListItemCountReached(&m, limit), false);
    QCOMPARE(m.rowCount(), left);
    // With no rows left, item(0) would be null, so the text is only read when something remains.
    if (left) QCOMPARE(m.item(0)->text(), first);
}

void TstListLimits::treeWidgetKeepsNewest() {
    QTreeWidget tree;
    // Each item is built with the tree as parent and so appended as the next top-level item, texts
    // "0" to "200".
    for (int i = 0; i < 201; ++i) new QTreeWidgetItem(&tree, {QString::number(i)});
    QCOMPARE(MaxListItemCountReached(&tree, 200), false);
    QCOMPARE(tree.topLevelItemCount(), 101);
    QCOMPARE(tree.topLevelItem(0)->text(0), QStringLiteral("100"));
    // The last of the 101 kept items holds "200", so the newest items survive in their order.
    QCOMPARE(tree.topLevelItem(100)->text(0), QStringLiteral("200"));
    // A null tree is accepted and only yields false.
    QCOMPARE(MaxListItemCountReached(static_cast<QTreeWidget*>(nullptr), 1), false);
}

void TstListLimits::reentryDoesNothing() {
    // A list whose row removal calls the trim again (a signal handler): the inner call must not
    // delete a second half.
    QStandardItemModel m;
    Fill(m, 20);
    int inner = 0;
    // Removing rows fires rowsRemoved, which calls the trim again from inside the first call.
    connect(&m, &QAbstractItemModel::rowsRemoved, this, [&] {
        ++inner;
        MaxListItemCountReached(&m, 2);
    });
    // 20 rows at limit 10 lose 5; the inner call at limit 2 runs once but removes nothing, else
    // fewer than 15 would remain.
    MaxListItemCountReached(&m, 10);
    QCOMPARE(inner, 1);
    QCOMPARE(m.rowCount(), 15);
    // Once the first call is over, the guard is free again.
    MaxListItemCountReached(&m, 2);
    // Limit 2 removes 2 / 2 = 1 row, 15 to 14; the inner call fired by this removal is again held
    // off.
    QCOMPARE(m.rowCount(), 14);
}

void TstListLimits::soundsAreCounted() {
    TSoundService s;
    // Muted, yet each Play still counts and emits Played, as the checks below require.
    s.SetMuted(true);
    QSignalSpy played(&s, &TSoundService::Played);
    QCOMPARE(s.PlayedCount(), 0);
    s.Play(cSoundSystemAsterisk);
    s.Play(cSoundSystemAsterisk);
    s.Play(QStringLiteral("OTHER"));
    QCOMPARE(s.PlayedCount(cSoundSystemAsterisk), 2);
    QCOMPARE(s.PlayedCount(QStringLiteral("OTHER")), 1);
    // With no name the count is the total over all names: 2 + 1 = 3.
    QCOMPARE(s.PlayedCount(), 3);
    QCOMPARE(played.count(), 3);
    // The signal's first argument is the played sound's name.
    QCOMPARE(played.at(0).at(0).toString(), QStringLiteral("SYSTEMASTERISK"));
}

QTEST_MAIN(TstListLimits)
#include "tst_app_win_list_limits.moc"
