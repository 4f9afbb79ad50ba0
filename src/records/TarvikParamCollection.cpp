/*
 * Keeps an owned list of parameter items and converts their values to and from name=value lines.
 * Add takes ownership and points each item back at the collection. BuildStrings rebuilds the
 * cached FStrings from scratch on every call, and BuildString joins them. ReadFromString splits
 * text with SplitTextLines and passes the lines to ReadFromStrings. Both directions find names
 * through IndexOfName, which compares upper-cased names.
 */
#include "records/TarvikParamCollection.h"

#include "foundation/Exception.h"
#include "foundation/text/TarvikLibText.h"

namespace hv {

// CR LF counts as one break, and a lone CR or LF as one each, so "a\r\nb\n\nc" gives "a", "b", ""
// and "c". A final break adds no empty line, and empty text gives no lines.
std::vector<std::string> SplitTextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

int IndexOfName(const std::vector<std::string>& lines, const std::string& name) {
    const std::string key = TarvikLib::UpperCase(name);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Lines without '=' are skipped. The name is the whole untrimmed text before the first
        // '=', so "Port =80" does not answer to "Port".
        const size_t eq = lines[i].find('=');
        if (eq != std::string::npos && TarvikLib::UpperCase(lines[i].substr(0, eq)) == key)
            return static_cast<int>(i);
    }
    return -1;
}

std::string ValueOfName(const std::vector<std::string>& lines, const std::string& name) {
    const int i = IndexOfName(lines, name);
    // The result is empty both when the name is missing and when its value is empty.
    return i < 0 ? std::string() : lines[static_cast<size_t>(i)].substr(lines[static_cast<size_t>(i)].find('=') + 1);
}

int TTarvikParamCollection::Add(std::unique_ptr<TTarvikParamCollItem> item) {
    item->Owner = this;
    FItems.push_back(std::move(item));
    return Count() - 1;
}

TTarvikParamCollItem& TTarvikParamCollection::Add() {
    // Items are held by pointer, so the returned reference stays valid when later additions grow
    // the list.
    const int index = Add(std::make_unique<TTarvikParamCollItem>());
    return Items(index);
}

TTarvikParamCollItem& TTarvikParamCollection::ItemByID(const std::string& ItemID) const {
    for (const auto& item : FItems)
        if (item->ID == ItemID)
            return *item;
    throw Exception("Could not find Item: " + ItemID);
}

TTarvikParamCollItem* TTarvikParamCollection::GetItemByObj(const void* AObj) const {
    for (const auto& item : FItems)
        if (item->Obj == AObj)
            return item.get();
    return nullptr;
}

bool TTarvikParamCollection::CheckValidity(std::string& ErrMsg) const {
    ErrMsg.clear();
    for (const auto& item : FItems)
        if (!item->IsValid()) {
            ErrMsg = item->DisplayText + " cannot be blank.  Please enter a value for it.";
            return false;
        }
    return true;
}

const std::vector<std::string>& TTarvikParamCollection::BuildStrings() {
    FStrings.clear();
    for (const auto& item : FItems) {
        // FStrings was just cleared, so a match can only be a line of an earlier item whose ID is
        // equal without regard to case. "Port" with 80 and then "PORT" with 81 leaves "Port=81",
        // and a later empty "PORT" removes that line.
        const int existing = IndexOfName(FStrings, item->ID);
        if (item->Value().empty()) {
            if (existing >= 0)
                FStrings.erase(FStrings.begin() + existing);
        } else if (existing >= 0) {
            std::string& line = FStrings[static_cast<size_t>(existing)];
            line = line.substr(0, line.find('=') + 1) + item->Value();
        } else {
            FStrings.push_back(item->ID + "=" + item->Value());
        }
    }
    return FStrings;
}

std::string TTarvikParamCollection::BuildString() {
    std::string text;
    for (const std::string& line : BuildStrings())
        text += line + "\r\n";
    return text;
}

void TTarvikParamCollection::ReadFromStrings(const std::vector<std::string>& StrList) {
    for (const auto& item : FItems) {
        // Items whose name has no line keep their value, and the first matching line wins.
        const int i = IndexOfName(StrList, item->ID);
        if (i >= 0)
            item->SetValue(StrList[static_cast<size_t>(i)].substr(StrList[static_cast<size_t>(i)].find('=') + 1));
    }
}

void TTarvikParamCollection::ReadFromString(const std::string& SomeStr) { ReadFromStrings(SplitTextLines(SomeStr)); }

} // namespace hv
