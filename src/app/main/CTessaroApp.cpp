#include "CTessaroApp.h"

#include "CDlgMsgTip.h"
#include "CDlgRelation.h"
#include "CGMap.h"
#include "CLanguage.h"
#include "CLogWriter.h"
#include "CPlayKeyFilter.h"
#include "CSetting.h"
#include "CTessaroDlg.h"
#include "corvane.h"
#include "ui_text.h"
#include "utilities.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>

#include <memory>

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
    settings->Load(arguments);
    tsr::SetLanguageTextSource([](int id) { return GetLanguage()->GetString(id); });
    QApplication::setApplicationDisplayName(LangText(10005));
    const QString language = settings->GetLanguageFileName();
    if (!language.isEmpty()) {
        CGMap::InitMapLanguage(language);
    }

    {
        auto filter = std::make_unique<CPlayKeyFilter>();
        auto dlg = std::make_unique<CTessaroDlg>();
        filter->SetTarget(dlg->GetVideo());
        CTessaroDlg *window = dlg.get();
        filter->SetEscapeHandler([window] { window->OnEscapeKey(); });
        qApp->installEventFilter(filter.get());
        QEventLoop loop;
        QObject::connect(window, &CTessaroDlg::finished, &loop, &QEventLoop::quit);
        window->ShowAndOpen();
        if (!window->IsDestroyed()) {
            loop.exec();
        }
        qApp->removeEventFilter(filter.get());
        filter->SetTarget(nullptr);
        m_strShownFolder = window->GetShownFolder();
        dlg.reset();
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
