#include "serve/WindowsService.h"

#include <iterator>

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
WindowsService::Body g_body = nullptr;
WindowsService::StopFn g_stop = nullptr;
// After the first failure, the second, and any later one.
constexpr DWORD kRestartDelaysMs[] = {5000, 5000, 60000};
// A day without failure resets the count.
constexpr DWORD kFailureResetSeconds = 24 * 60 * 60;

} // namespace

bool WindowsService::Dispatch(Body body) {
    g_body = body;
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), ServiceMain},
                                    {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) != FALSE;
}

void WINAPI WindowsService::ServiceMain(DWORD, wchar_t**) {
    g_status = RegisterServiceCtrlHandlerExW(kServiceName, Handler, nullptr);
    if (!g_status)
        return;
    Report(SERVICE_START_PENDING);
    int exitCode = g_body();
    Report(SERVICE_STOPPED, static_cast<DWORD>(exitCode));
}

void WindowsService::Running(StopFn stop) {
    g_stop = stop;
    Report(SERVICE_RUNNING);
}

DWORD WINAPI WindowsService::Handler(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        Report(SERVICE_STOP_PENDING);
        if (g_stop)
            g_stop();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WindowsService::Report(DWORD state, DWORD exitCode) {
    static DWORD checkPoint = 1;
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    // A body that ended by itself (a port held, say) ends with its exit code:
    // the Service Control Manager counts that a failure and restarts it.
    if (exitCode != NO_ERROR) {
        status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        status.dwServiceSpecificExitCode = exitCode;
    }
    bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    status.dwCheckPoint = pending ? checkPoint++ : 0;
    status.dwWaitHint = pending ? 10000 : 0;
    SetServiceStatus(g_status, &status);
}

bool WindowsService::SetFailureActions(DWORD& error) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service =
        manager ? OpenServiceW(manager, kServiceName, SERVICE_CHANGE_CONFIG | SERVICE_START)
                : nullptr;
    SC_ACTION actions[std::size(kRestartDelaysMs)] = {};
    for (size_t i = 0; i < std::size(kRestartDelaysMs); i++)
        actions[i] = {SC_ACTION_RESTART, kRestartDelaysMs[i]};
    SERVICE_FAILURE_ACTIONSW failure = {};
    failure.dwResetPeriod = kFailureResetSeconds;
    failure.cActions = static_cast<DWORD>(std::size(actions));
    failure.lpsaActions = actions;
    bool done = service && ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
    // A body that ends with an error (not only a crash) counts as a failure.
    SERVICE_FAILURE_ACTIONS_FLAG flag = {TRUE};
    done = done && ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag);
    error = done ? NO_ERROR : GetLastError();
    if (service)
        CloseServiceHandle(service);
    if (manager)
        CloseServiceHandle(manager);
    return done;
}
