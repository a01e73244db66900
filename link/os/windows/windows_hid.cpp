#include "link/os/windows/windows_os.h"

#include "link/os/windows/windows_text.h"

#include <windows.h>
#include <setupapi.h>
// mingw-w64's HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h> // brings hidusage.h and hidpi.h in the order they need
}

#include <cstddef>
#include <cwchar>
#include <vector>

namespace os {

namespace {

HANDLE handle_of(HidHandle device)
{
    return reinterpret_cast<HANDLE>(device);
}

// The device path from one interface of the set: a size query, then the
// detail record in a zeroed buffer of that size. Empty when either fails.
std::string interface_path(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interface_data)
{
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &interface_data, nullptr, 0, &required, nullptr);
    const std::size_t path_start = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
    if (required <= path_start)
        return std::string();
    // DWORD elements keep the record's alignment.
    std::vector<DWORD> buffer((required + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &interface_data, detail, required, nullptr, nullptr))
        return std::string();
    const std::size_t room = (required - path_start) / sizeof(wchar_t);
    return to_utf8(detail->DevicePath, wcsnlen(detail->DevicePath, room));
}

// One overlapped transfer, started by `start` with the zeroed OVERLAPPED
// whose event is `event`. A transfer still running when this returns would
// write into a buffer and an OVERLAPPED that are gone, so every way out
// other than a completed transfer cancels it and waits until it is over.
template <typename Start>
Transfer overlapped_transfer(HANDLE device, HANDLE event, std::uint32_t timeout_ms, Start start)
{
    ResetEvent(event);
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event;
    if (!start(overlapped)) {
        if (GetLastError() != ERROR_IO_PENDING)
            return {Transfer::failed, 0};
        const DWORD waited = WaitForSingleObject(event, timeout_ms);
        if (waited != WAIT_OBJECT_0) {
            const DWORD error = GetLastError();
            DWORD ignored = 0;
            CancelIo(device);
            GetOverlappedResult(device, &overlapped, &ignored, TRUE);
            if (waited == WAIT_TIMEOUT)
                return {Transfer::timed_out, 0};
            SetLastError(error); // the wait's failure, not the cancellation's
            return {Transfer::failed, 0};
        }
    }
    DWORD moved = 0;
    if (!GetOverlappedResult(device, &overlapped, &moved, FALSE))
        return {Transfer::failed, 0};
    return {Transfer::done, moved};
}

} // namespace

std::vector<std::string> WindowsOs::hid_interfaces()
{
    GUID hid_class;
    HidD_GetHidGuid(&hid_class);
    HDEVINFO set =
        SetupDiGetClassDevsW(&hid_class, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return {};
    std::vector<std::string> paths;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interface_data = {};
        interface_data.cbSize = sizeof(interface_data);
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hid_class, index, &interface_data))
            break;
        std::string path = interface_path(set, interface_data);
        if (!path.empty())
            paths.push_back(std::move(path));
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

HidHandle WindowsOs::hid_open(const std::string& path)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    if (!wide)
        return invalid_hid;
    HANDLE device = CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return invalid_hid;
    return reinterpret_cast<HidHandle>(device);
}

bool WindowsOs::hid_attributes(HidHandle device, std::uint16_t& vendor, std::uint16_t& product)
{
    HIDD_ATTRIBUTES attributes = {};
    attributes.Size = sizeof(attributes);
    if (!HidD_GetAttributes(handle_of(device), &attributes))
        return false;
    vendor = attributes.VendorID;
    product = attributes.ProductID;
    return true;
}

bool WindowsOs::hid_top_level_usage(HidHandle device, std::uint16_t& usage_page,
                                    std::uint16_t& usage)
{
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(handle_of(device), &preparsed))
        return false;
    HIDP_CAPS caps = {};
    const NTSTATUS status = HidP_GetCaps(preparsed, &caps);
    HidD_FreePreparsedData(preparsed);
    if (status != HIDP_STATUS_SUCCESS)
        return false;
    usage_page = caps.UsagePage;
    usage = caps.Usage;
    return true;
}

Event WindowsOs::create_event()
{
    // Manual reset, signalled, unnamed.
    return reinterpret_cast<Event>(CreateEventW(nullptr, TRUE, TRUE, nullptr));
}

Transfer WindowsOs::hid_write(HidHandle device, Event event, const std::uint8_t* report,
                              std::uint32_t length, std::uint32_t timeout_ms)
{
    HANDLE handle = handle_of(device);
    return overlapped_transfer(handle, reinterpret_cast<HANDLE>(event), timeout_ms,
                               [&](OVERLAPPED& overlapped) {
                                   return WriteFile(handle, report, length, nullptr, &overlapped);
                               });
}

Transfer WindowsOs::hid_read(HidHandle device, Event event, std::uint8_t* report,
                             std::uint32_t length, std::uint32_t timeout_ms)
{
    HANDLE handle = handle_of(device);
    return overlapped_transfer(handle, reinterpret_cast<HANDLE>(event), timeout_ms,
                               [&](OVERLAPPED& overlapped) {
                                   return ReadFile(handle, report, length, nullptr, &overlapped);
                               });
}

void WindowsOs::hid_close(HidHandle device)
{
    CloseHandle(handle_of(device));
}

} // namespace os
