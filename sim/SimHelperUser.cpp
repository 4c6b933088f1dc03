// Makes sim_with_helper import lumvex_helper.dll: the call at load time keeps
// the import in the DLL, so the loader must find the helper before the
// library can load at all.

extern "C" __declspec(dllimport) int LumvexHelperAnswer();

namespace {

const int g_helperAnswer = LumvexHelperAnswer();

} // namespace

extern "C" int SimHelperAnswer() {
    return g_helperAnswer;
}
