#pragma once
// Typed parameters that describe the options of a configurable component (a listener's port and save
// folder, say): identifier, display text, kind, editing hints, choices, a required flag and the value as
// text; the whole list converts to and from name=value lines.
#include <memory>
#include <string>
#include <vector>

namespace hv {

enum class TTarvikParamCollItemType {
    pctString = 0,
    pctBoolean = 1,
    pctChoice = 2,
    pctInteger = 3,
    pctCustom = 4,
    pctDateTime = 5,
    pctSimpleChoice = 6,
    pctMemo = 7
};

class TTarvikParamCollection;

class TTarvikParamCollItem {
public:
    TTarvikParamCollItem() = default;
    TTarvikParamCollItem(const TTarvikParamCollItem&) = delete;
    TTarvikParamCollItem& operator=(const TTarvikParamCollItem&) = delete;

    const std::string& Value() const { return FValue; }
    void SetValue(const std::string& value) { FValue = value; }
    const std::string& RawValue() const { return FValue; }
    void SetRawValue(const std::string& value) { FValue = value; }
    // True only for exactly "T"; written as "T" or "F".
    bool AsBoolean() const { return FValue == "T"; }
    void SetAsBoolean(bool value) { FValue = value ? "T" : "F"; }
    // Not Required, or a value that is not empty (spaces count as a value).
    bool IsValid() const { return !Required || !FValue.empty(); }

    TTarvikParamCollection* Owner = nullptr; // not owning
    std::string ID;
    std::string DisplayText;
    std::string EditMask; // for an editor only
    std::string Hint;     // for an editor only
    TTarvikParamCollItemType ParamType = TTarvikParamCollItemType::pctString;
    bool Hidden = false;
    std::vector<std::string> ChoiceValues;
    std::vector<std::string> ChoiceDescs;
    void* Obj = nullptr; // the user's association (an editor control, say); not owned
    bool Required = false;
    int MaxLength = 0;

private:
    std::string FValue;
};

class TTarvikParamCollection {
public:
    TTarvikParamCollection() = default;
    virtual ~TTarvikParamCollection() = default;
    TTarvikParamCollection(const TTarvikParamCollection&) = delete;
    TTarvikParamCollection& operator=(const TTarvikParamCollection&) = delete;

    int Add(std::unique_ptr<TTarvikParamCollItem> item);
    TTarvikParamCollItem& Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }
    TTarvikParamCollItem& Items(int index) const { return *FItems.at(static_cast<size_t>(index)); }

    // Exact case; raises "Could not find Item: " + the identifier.
    TTarvikParamCollItem& ItemByID(const std::string& ItemID) const;
    TTarvikParamCollItem* GetItemByObj(const void* AObj) const;
    // False at the first invalid item, with "<DisplayText> cannot be blank.  Please enter a value for it."
    bool CheckValidity(std::string& ErrMsg) const;

    // Name=value lines, one per item with a value (names compared without case, a later value wins, a
    // later empty value removes the line). The list stays the collection's; the next call rebuilds it.
    const std::vector<std::string>& BuildStrings();
    // The same lines, each followed by CR LF.
    std::string BuildString();
    // Values from name=value lines whose name equals an item's ID without regard to case.
    void ReadFromStrings(const std::vector<std::string>& StrList);
    // The text split into lines at CR LF, CR or LF.
    void ReadFromString(const std::string& SomeStr);

private:
    std::vector<std::unique_ptr<TTarvikParamCollItem>> FItems;
    std::vector<std::string> FStrings;
};

// Name=value helpers of a default string list: the text before the first '=' is the name, compared
// without regard to case.
std::vector<std::string> SplitTextLines(const std::string& text);
// Index of the first line named `name`, or -1.
int IndexOfName(const std::vector<std::string>& lines, const std::string& name);
std::string ValueOfName(const std::vector<std::string>& lines, const std::string& name);

} // namespace hv
