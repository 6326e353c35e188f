#include "setup/calibration_walk.h"


namespace rv::setup {
namespace {

// The prompt added by the press in each state: it names the position for
// the next press.
const char* const kPrompts[16] = {
    "力行0 ブレーキ0で入力ボタンを押してください。", "力行1 ブレーキ0で入力ボタンを押してください。",
    "力行2 ブレーキ0で入力ボタンを押してください。", "力行3 ブレーキ0で入力ボタンを押してください。",
    "力行4 ブレーキ0で入力ボタンを押してください。", "力行5 ブレーキ0で入力ボタンを押してください。",
    "力行0 ブレーキ1で入力ボタンを押してください。", "力行0 ブレーキ2で入力ボタンを押してください。",
    "力行0 ブレーキ3で入力ボタンを押してください。", "力行0 ブレーキ4で入力ボタンを押してください。",
    "力行0 ブレーキ5で入力ボタンを押してください。", "力行0 ブレーキ6で入力ボタンを押してください。",
    "力行0 ブレーキ7で入力ボタンを押してください。", "力行0 ブレーキ8で入力ボタンを押してください。",
    "力行0 非常ブレーキで入力ボタンを押してください。", "調整が終了しました",
};

// The log label of the sample taken in states 1 to 15 (index state - 1).
const char* const kLabels[15] = {"P0 B0 ", "P1 B0 ", "P2 B0 ", "P3 B0 ", "P4 B0 ", "P5 B0 ", "P0 B1 ", "P0 B2 ",
                                 "P0 B3 ", "P0 B4 ", "P0 B5 ", "P0 B6 ", "P0 B7 ", "P0 B8 ", "P0 EB "};

constexpr int kPowerFirst = 0, kPowerCount = 6;
constexpr int kBrakeFirst = 6, kBrakeCount = 10;

}  // namespace

RegistryPatternTable::RegistryPatternTable(std::filesystem::path file) : registry_(std::move(file)) {}

bool RegistryPatternTable::open() {
    problem_.clear();
    readOnly_.clear();
    const bool opened = registry_.openKey(kControllerPatternsKey, true);
    if (registry_.readOnly()) {
        readOnly_ = "設定ファイル " + registry_.file().string() + " は読み取り専用のため、結果を書き込みません。";
        return opened;
    }
    if (!opened) return false;
    std::string why = registry_.problem();
    if (why.empty()) why = controllerPatternProblem(registry_);
    if (why.empty()) return true;
    // Nothing of a store that was not read whole is lost: the old file stays
    // beside the new one.
    registry_.keepCopyOnSave();
    problem_ = "設定ファイルを正しく読み込めませんでした。\n" + why + "\n元のファイルを " +
               registry_.copyOnSave().string() + " に残してから書き込みます。";
    return true;
}

void RegistryPatternTable::write(const char* name, std::int32_t value) { registry_.writeInteger(name, value); }

void RegistryPatternTable::close() { registry_.closeKey(); }

CalibrationWalk::CalibrationWalk(CalibrationView& view, PatternTable& table) : view_(view), table_(table) {}

void CalibrationWalk::press() {
    if (CalibStep < 0 || CalibStep > 15) CalibStep = 0;
    const int step = CalibStep;
    if (step == 0) {
        view_.addPrompt("調整を開始します。");
        // Without a controller the walk goes on, every sample all zeros: said
        // once, before the first prompt.
        if (!view_.controllerAttached())
            view_.addPrompt("コントローラが接続されていません。このまま続けると、すべての位置の信号が0になります。");
        view_.setButtonCaption("入力");
        view_.addPrompt(kPrompts[0]);
        view_.takeSample();
        CalibStep = 1;
        return;
    }
    view_.addPrompt(kPrompts[step]);
    const Sample s = view_.takeSample();
    SampleX = s.x;
    SampleY = s.y;
    SampleButtonsA = s.buttonsA;
    SampleButtonsB = s.buttonsB;
    view_.addLog(std::string(kLabels[step - 1]) + std::to_string(SampleX) + " " + std::to_string(SampleY) + " " +
                 std::to_string(SampleButtonsA) + " " + std::to_string(SampleButtonsB));
    if (step == 1) {
        ControllerPatterns[kPowerFirst] = powerPattern(s);
        ControllerPatterns[kBrakeFirst] = brakePattern(s);
    } else if (step <= 6) {
        ControllerPatterns[kPowerFirst + step - 1] = powerPattern(s);
    } else {
        ControllerPatterns[kBrakeFirst + step - 6] = brakePattern(s);
    }
    if (step < 15) {
        CalibStep = step + 1;
        return;
    }
    finish();
}

void CalibrationWalk::warnDuplicates(const char* kind, int first, int count) {
    for (int i = 0; i < count - 1; ++i) {
        for (int j = i + 1; j < count; ++j) {
            if (ControllerPatterns[first + i] != ControllerPatterns[first + j]) continue;
            view_.showMessage(std::string(kind) + std::to_string(i) + "ノッチと" + std::to_string(j) +
                              "ノッチの信号が同じです。");
            view_.showMessage(std::to_string(i) + "ノッチを優先しますが、正常に動作しない可能性があります。");
        }
    }
}

bool CalibrationWalk::writePatterns() {
    const bool opened = table_.open();
    if (const std::string why = table_.readOnly(); !why.empty()) {
        // The user keeps the store as it is: nothing is written, as after No.
        table_.close();
        view_.showMessage(why);
        return true;
    }
    if (!opened) {
        table_.close();
        view_.showError(std::string("'") + kControllerPatternsKey + "' の設定に失敗しました");
        return false;
    }
    if (const std::string problem = table_.problem(); !problem.empty()) view_.showMessage(problem);
    try {
        for (int i = 0; i < kControllerPatternValues; ++i) table_.write(kControllerPatternNames[i], ControllerPatterns[i]);
    } catch (const RegistryError& e) {
        table_.close();
        view_.showError(e.what());
        return false;
    }
    table_.close();
    return true;
}

void CalibrationWalk::finish() {
    warnDuplicates("力行", kPowerFirst, kPowerCount);
    warnDuplicates("ブレーキ", kBrakeFirst, kBrakeCount);
    if (view_.confirm("結果を書き込みますか？")) {
        // A failed write leaves the walk at its last press, to be tried again.
        if (!writePatterns()) return;
    }
    CalibStep = 0;
    view_.setButtonCaption("開始する");
}

}  // namespace rv::setup
