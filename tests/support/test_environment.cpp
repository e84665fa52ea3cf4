// Linked into every test: a test started straight from a shell (not through CTest) finds the shipped
// data files and the source tree as it does under CTest. Settings made by the caller are kept.
#include <QByteArray>
#include <QtGlobal>

namespace {
[[maybe_unused]] const bool cEnvironmentSet = [] {
    if (qEnvironmentVariableIsEmpty("KVX_DATA_DIR")) qputenv("KVX_DATA_DIR", QByteArray(KVX_TEST_DATA_DIR));
    if (qEnvironmentVariableIsEmpty("KVX_SOURCE_DIR")) qputenv("KVX_SOURCE_DIR", QByteArray(KVX_TEST_SOURCE_DIR));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    return true;
}();
} // namespace
