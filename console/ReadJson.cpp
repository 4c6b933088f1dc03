#include "console/ReadJson.h"

#include "card/CardTexts.h"
#include "card/CardValues.h"
#include "console/Base64.h"
#include "console/GbkUtf8.h"

namespace {

const char* CommandName(ReaderCommand command) {
    switch (command) {
    case ReaderCommand::Open:
        return "Open";
    case ReaderCommand::Close:
        return "Close";
    case ReaderCommand::PreRead:
        return "PreRead";
    case ReaderCommand::Read:
        return "Read";
    }
    return "";
}

Json Outcome(ReadExit code) {
    Json json;
    json["schema_version"] = kSchemaVersion;
    json["outcome"] = ExitInfo(code).outcome;
    json["exit_code"] = static_cast<int>(code);
    return json;
}

// Puts the text at json[key]; a text that is not GBK also leaves its bytes
// under invalid_gbk, named by where the text went ("fields.name").
void PutText(Json& json, const char* key, ByteRun gbk, Json& invalid, const std::string& where) {
    Utf8Text text = Utf8FromGbk(gbk);
    json[key] = text.text;
    if (!text.validGbk)
        invalid[where] = HexBytes(gbk);
}

template <size_t N> ByteRun Run(const FixedText<N>& text) {
    return SlotRun(text.text, N);
}

void PutSteps(const CardRecord& record, std::span<const GetterStep> steps, Json& fields,
              Json& getters, Json& invalid) {
    for (const GetterStep& step : steps) {
        const char* field = SlotField(step.slot);
        PutText(fields, field, SlotRun(SlotText(record, step.slot), SlotWidth(step.slot)), invalid,
                std::string("fields.") + field);
        getters.push_back({{"entry", EntryInfo(step.entry).name},
                           {"field", field},
                           {"status", record.status[static_cast<int>(step.slot)]}});
    }
}

const char* PhotoStateName(PhotoState state) {
    switch (state) {
    case PhotoState::Taken:
        return "included";
    case PhotoState::Missing:
        return "missing";
    case PhotoState::Stale:
        return "stale";
    case PhotoState::TooLarge:
        return "too_large";
    case PhotoState::Unreadable:
        return "unreadable";
    case PhotoState::Refused:
        return "refused";
    }
    return "";
}

// A slot's text in UTF-8, or null when the kind has no such field. A text
// that is not GBK is named under invalid_gbk by its place in "fields".
Json CarriedText(CardKind kind, const CardRecord& record, CardSlot slot) {
    if (!KindCarries(kind, slot))
        return nullptr;
    return Utf8FromGbk(SlotRun(SlotText(record, slot), SlotWidth(slot))).text;
}

Json DateOrNull(const std::optional<IsoDate>& date) {
    return date ? Json(date->text) : Json(nullptr);
}

// Where a member has a field of the same meaning, it has the field's name
// (CARD_SLOTS' column); the card's raw text stays in "fields".
Json CardJson(CardKind kind, const CardRecord& record) {
    CardValues values = CardValuesOf(kind, record);
    auto text = [&](CardSlot slot) { return CarriedText(kind, record, slot); };
    auto field = [](CardSlot slot) { return SlotField(slot); };
    Json card;
    card["kind"] = values.kind;
    card[field(CardSlot::name)] = text(CardSlot::name);
    card[field(CardSlot::englishName)] = text(CardSlot::englishName);
    card["sex"] = values.sex ? Json(values.sex) : Json(nullptr);
    card[field(CardSlot::sex)] = text(CardSlot::sex);
    card["ethnic_group"] = values.ethnicGroup ? text(CardSlot::nationGB) : Json(nullptr);
    card["ethnic_group_code"] = values.ethnicGroup ? text(CardSlot::nation) : Json(nullptr);
    card["nationality"] = values.nationality ? Json(values.nationality->text) : Json(nullptr);
    card[field(CardSlot::birth)] = DateOrNull(values.birthDate);
    card[field(CardSlot::address)] = text(CardSlot::address);
    card[field(CardSlot::idNumber)] = text(CardSlot::idNumber);
    card[field(CardSlot::authority)] = text(CardSlot::authority);
    card[field(CardSlot::validFrom)] = DateOrNull(values.validFrom);
    card[field(CardSlot::validUntil)] = DateOrNull(values.validUntil);
    card["long_term"] = values.longTerm;
    card[field(CardSlot::passNumber)] = text(CardSlot::passNumber);
    card[field(CardSlot::issueCount)] =
        values.issueCount ? Json(*values.issueCount) : Json(nullptr);
    return card;
}

} // namespace

ReadExit ExitOf(ReadOutcome outcome) {
    switch (outcome) {
    case ReadOutcome::CardRead:
        return ReadExit::CardRead;
    case ReadOutcome::DeviceNotConnected:
        return ReadExit::NoDevice;
    case ReadOutcome::ReadFailed:
        return ReadExit::NoCard;
    case ReadOutcome::LibraryNotBound:
        break;
    }
    return ReadExit::EntryPointsMissing;
}

ReadExit ExitOf(BindResult bind) {
    return bind == BindResult::LoadFailed ? ReadExit::LibraryNotFound
                                          : ReadExit::EntryPointsMissing;
}

ReadExit ExitOf(const RunOutcome& run) {
    if (run.read != ReadExit::CardRead)
        return run.read;
    if (run.photoLeft)
        return ReadExit::PhotoLeft;
    if (run.photoNotWritten)
        return ReadExit::PhotoNotWritten;
    return ReadExit::CardRead;
}

Json BindFailureJson(const BindOutcome& bind, const ReaderApi& api) {
    Json json = Outcome(ExitOf(bind.result));
    if (bind.result == BindResult::LoadFailed) {
        json["load_failure"] = {{"cause", LoadFailureName(bind.cause)},
                                {"path", Utf8FromWide(bind.path)},
                                {"error", bind.error}};
        return json;
    }
    Json missing = Json::array();
    for (int i = 0; i < kReaderEntryCount; i++) {
        if (kReaderEntries[i].required && !api.entries[i])
            missing.push_back(kReaderEntries[i].name);
    }
    json["missing_entry_points"] = missing;
    return json;
}

Json LibraryBoundJson(bool simulator) {
    Json json;
    json["schema_version"] = kSchemaVersion;
    json["outcome"] = OutcomeWord(AnswerOutcome::LibraryBound);
    json["exit_code"] = 0;
    json["simulator"] = simulator;
    return json;
}

Json ReadResultJson(const ReadResult& result) {
    Json json = Outcome(ExitOf(result.outcome));
    Json commands = Json::array();
    for (int i = 0; i < result.commandCount; i++) {
        commands.push_back({{"command", CommandName(result.commands[i].command)},
                            {"status", result.commands[i].status}});
    }
    json["commands"] = commands;
    if (result.outcome != ReadOutcome::CardRead)
        return json;

    const CardRecord& record = result.record;
    json["kind"] = KindWord(result.kind);
    json["kind_code"] = static_cast<int32_t>(result.kind);
    Json fields = Json::object();
    Json getters = Json::array();
    Json invalid = Json::object();
    PutSteps(record, kCommonSteps, fields, getters, invalid);
    PutSteps(record, KindSteps(result.kind), fields, getters, invalid);

    Json texts = Json::object();
    PutText(texts, "birth", Run(FormatBirthDate(record.birth)), invalid, "texts.birth");
    PutText(texts, "validity", Run(FormatValidity(record.validFrom, record.validUntil)), invalid,
            "texts.validity");
    PutText(texts, "card_info", Run(FormatCardInfo(result.kind, record)), invalid,
            "texts.card_info");
    PutText(texts, "dump", Run(FormatDump(result.kind, record)), invalid, "texts.dump");

    json["fields"] = fields;
    json["card"] = CardJson(result.kind, record);
    json["texts"] = texts;
    json["getters"] = getters;
    json["invalid_gbk"] = invalid;
    return json;
}

Json PhotoJson(const PhotoBytes& photo) {
    Json json;
    json["status"] = PhotoStateName(photo.state);
    switch (photo.state) {
    case PhotoState::Taken:
        json["media_type"] = kPhotoMediaType;
        json["size"] = photo.bytes.size();
        json["base64"] = Base64(photo.bytes);
        break;
    case PhotoState::Refused:
        json["reason"] = photo.reason;
        json["size"] = photo.size;
        break;
    case PhotoState::TooLarge:
        json["size"] = photo.size;
        json["limit"] = kPhotoLimit;
        break;
    case PhotoState::Unreadable:
        json["error"] = photo.error;
        break;
    case PhotoState::Missing:
    case PhotoState::Stale:
        break;
    }
    return json;
}

Json PhotoFileJson(const PhotoBytes& photo, const std::wstring& path, DWORD writeError) {
    if (photo.state != PhotoState::Taken)
        return PhotoJson(photo);
    Json json;
    json["status"] = writeError == ERROR_SUCCESS ? "written" : "not_written";
    if (writeError == ERROR_SUCCESS)
        json["media_type"] = kPhotoMediaType;
    json["size"] = photo.bytes.size();
    json["path"] = Utf8FromWide(path);
    if (writeError != ERROR_SUCCESS)
        json["error"] = writeError;
    return json;
}

Json PhotoLeftJson(const std::wstring& path, DWORD error) {
    return {{"path", Utf8FromWide(path)}, {"error", error}};
}

std::string JsonText(const Json& json) {
    // Replace, not throw: the strings are UTF-8 made by the system's own
    // conversion, and a program that must always answer never aborts here.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
