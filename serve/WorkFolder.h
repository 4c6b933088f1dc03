#pragma once
// The folder one reader child runs in. By default a fresh private folder
// under the user's temporary folder, that only this user and SYSTEM may
// open, removed with everything in it once the child has ended; a folder
// named in the settings is kept, and only the photo the library leaves there
// is deleted.

#include <string>

class WorkFolder {
  public:
    // `named`: the work-folder setting as UTF-16, empty for a fresh one.
    explicit WorkFolder(const std::wstring& named);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // False when no folder could be made; Error() then holds the Win32 error.
    bool Ready() const { return !m_path.empty(); }
    unsigned long Error() const { return m_error; }
    const std::wstring& Path() const { return m_path; }

    // Removes the private folders that earlier copies of the service left
    // (ended during a read: End task, a crash), and says so on standard
    // output. A folder whose copy still runs is kept.
    static void RemoveLeftovers();

  private:
    std::wstring m_path;
    bool m_owned = false;
    unsigned long m_error = 0;
};
