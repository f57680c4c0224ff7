#include "CTessaroApp.h"

#include "CAVConvertor.h"
#include "CDlgMsgTip.h"
#include "CDlgRelation.h"
#include "CGMap.h"
#include "CLanguage.h"
#include "CLogWriter.h"
#include "CPlayKeyFilter.h"
#include "CSetting.h"
#include "CTessaroDlg.h"
#include "close_signals.h"
#include "corvane.h"
#include "failure_words.h"
#include "path_bytes.h"
#include "runtime_helpers.h"
#include "ui_message.h"
#include "ui_text.h"
#include "utilities.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>

#include <ctime>
#include <memory>

#include <unistd.h>

CTessaroApp::CTessaroApp()
{
    GetSetting()->m_bRestart = FALSE;
    GetSetting()->m_bHandOver = FALSE;
}

CTessaroApp::~CTessaroApp()
{
    ReleaseSetting();
}

QString CTessaroApp::ModuleBaseName(const QString &exePath)
{
    return QFileInfo(exePath).completeBaseName();
}

int CTessaroApp::InitInstance(const QStringList &arguments)
{
    const std::time_t started = std::time(nullptr);
    // A logout, a kill or Ctrl+C closes the program as its close button does, without the
    // question: the main window's close saves what it keeps and the steps below remove the
    // private folder. Before the main window exists, the program ends before making it.
    CTessaroDlg *shown = nullptr;
    bool closeAsked = false;
    tsr::CloseSignals closeSignals([&shown, &closeAsked](int) {
        closeAsked = true;
        if (shown != nullptr) {
            shown->CloseWithoutQuestion();
        } else {
            tsr::CloseOpenDialogs();
        }
    });
    // A second instance runs normally: nothing is locked against it.
    CORVANE_Initialize();
    tsr::StartMapLibrary();
    const QByteArray module = ModuleBaseName(QCoreApplication::applicationFilePath()).toUtf8();
    GetLogWriter()->SetModuleName(module.constData());

    CSetting *settings = GetSetting();
    tsr::SettingEngineCalls calls;
    calls.SetDDrawParam = [](int value) { return CORVANE_SetDDrawParam(value); };
    calls.SetVideoParam = [](int watermark) { return CORVANE_SetVideoParam(watermark); };
    settings->SetEngineCalls(calls);
    settings->SetFileRelationQuestion(&CDlgRelation::AskAtStart);
    // Told after the change that met the read-only file has returned: the box does not run inside
    // the setter's caller.
    settings->SetUnwritableNotice([](const QString &file) {
        QMetaObject::invokeMethod(
                qApp,
                [file] {
                    tsr::MessageText(nullptr, LangText(20701).arg(tsr::ShownPath(file)), {}, MB_OK);
                },
                Qt::QueuedConnection);
    });
    // The texts are read when shown, so the start-up question of the load already speaks the
    // language the settings choose, its buttons too.
    tsr::SetLanguageTextSource([](int id) { return GetLanguage()->GetString(id); });
    settings->Load(arguments);
    // A conversion killed part-way (the program ended hard) left its hidden file behind.
    tsr::RemoveConversionLeftovers(settings->GetPath(), started);
    // And the previews' private temporary folder.
    tsr::removeTempLeftovers(started);
    tsr::TellRefusedLogFolders(STDERR_FILENO, GetExeFolder());
    QApplication::setApplicationDisplayName(LangText(10005));
    const QString language = settings->GetLanguageFileName();
    if (!language.isEmpty()) {
        CGMap::InitMapLanguage(language);
    }

    if (!closeAsked) {
        MainWindow main;
        CTessaroDlg *window = &main.Window();
        QEventLoop loop;
        QObject::connect(window, &CTessaroDlg::finished, &loop, &QEventLoop::quit);
        shown = window;
        window->ShowAndOpen();
        if (closeAsked) {
            window->CloseWithoutQuestion();
        }
        if (!window->IsDestroyed()) {
            loop.exec();
        }
        shown = nullptr;
        m_strShownFolder = window->GetShownFolder();
    }

    // The previews' pictures go with the program.
    tsr::removePrivateTempFolder();
    CORVANE_UnInitialize();
    tsr::StopMapLibrary();
    tsr::SetLanguageTextSource({});
    ReleaseLanguage();
    ExitInstance();
    return 0;
}

CTessaroApp::MainWindow::MainWindow()
    : m_filter(std::make_unique<CPlayKeyFilter>())
    , m_window(std::make_unique<CTessaroDlg>())
{
    m_filter->SetTarget(m_window->GetVideo());
    CTessaroDlg *window = m_window.get();
    m_filter->SetEscapeHandler([window] { window->OnEscapeKey(); });
    qApp->installEventFilter(m_filter.get());
}

CTessaroApp::MainWindow::~MainWindow()
{
    qApp->removeEventFilter(m_filter.get());
    m_filter->SetTarget(nullptr);
    m_window.reset();
}

void CTessaroApp::ExitInstance()
{
    if (GetSetting()->m_bRestart) {
        // A language or map type change should not cost the user the folder they were looking
        // at: the new instance searches it again.
        QStringList arguments;
        // Absolute only: nothing the toolkit would read as an option of its own.
        if (QDir::isAbsolutePath(m_strShownFolder)) {
            arguments << m_strShownFolder;
        }
        QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
    }
}
