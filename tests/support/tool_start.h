#pragma once
// Starts the whole tool inside a test: the application object with its main window and every tool
// window, on the virtual module (--simulate), with a settings file of its own in the test's folder
// and without the about box of the first start. Header-only: only tests that link the program
// include it.

#include "app_options.h"
#include "ini_file_x.h"
#include "kvx_application.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace kvxtest {

// The started tool, or nullptr when the command line or the start-up failed.
inline std::unique_ptr<TKvxApplication> StartToolOnVirtualModule(const QString& folder) {
    const QString ini = folder + QStringLiteral("/tool.ini");
    {
        TIniFileX f(ini);
        f.Open();
        f.WriteBool("KVXDebugWin", "AboutStartup", false);
        f.Close();
    }
    const TKvxOptions o = TKvxOptions::Parse({"kvxtesttool", "--settings", ini, "--simulate"});
    if (!o.Error.isEmpty()) return nullptr;
    auto app = std::make_unique<TKvxApplication>(o);
    if (!app->StartUp()) return nullptr;
    return app;
}

} // namespace kvxtest
