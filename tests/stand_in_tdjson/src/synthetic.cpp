#include "synthetic.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <string_view>

namespace stand_in {

namespace {

// splitmix64: one well-mixed number per (seed, stream, index), so any post or member can be made
// without making those before it.
std::uint64_t mix(std::uint64_t x)
{
    // The addition comes first because the shifts and multiplications alone would map zero to
    // zero. Overflow is intended: unsigned arithmetic wraps.
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

class Random {
public:
    // Each part is mixed before the next is joined to it. A plain XOR of the three would give seed
    // 1 with stream 2 the same sequence as seed 2 with stream 1.
    Random(std::uint64_t seed, std::uint64_t stream, std::int64_t index)
        : state_(mix(seed ^ mix(stream ^ mix(static_cast<std::uint64_t>(index)))))
    {
    }

    // The output is also the next state, so the constructor's arguments fix the whole sequence.
    std::uint64_t next() { return state_ = mix(state_); }
    // The top 53 bits fill a double's precision exactly, giving a value from 0 up to but never
    // reaching 1. Hence chance(0) is always false and chance(1) always true.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    std::int64_t between(std::int64_t low, std::int64_t high)  // inclusive
    {
        // Needs low <= high. For between(2, 5) the remainder by 4 is 0 to 3, so both ends can come
        // up.
        return low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(high - low + 1));
    }
    // Spread evenly on a log scale, as file sizes are.
    std::int64_t log_between(std::int64_t low, std::int64_t high)
    {
        // Bounds below 1 are raised to 1, as the logarithm of zero is not finite. Between 1000 and
        // 100000 a draw of 0.5 gives about 10000, the geometric middle, so each tenfold step is
        // equally likely. The cast drops the fraction.
        const double a = std::log(static_cast<double>(std::max<std::int64_t>(low, 1)));
        const double b = std::log(static_cast<double>(std::max<std::int64_t>(high, 1)));
        return static_cast<std::int64_t>(std::exp(a + (b - a) * unit()));
    }
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& items)
    {
        return items[next() % N];
    }
    bool chance(double p) { return unit() < p; }

private:
    std::uint64_t state_;
};

enum Stream : std::uint64_t {
    shape_stream = 1,
    text_stream = 2,
    user_stream = 3,
    statistics_stream = 4
};

// pick takes the remainder by the array's size, so adding or reordering entries changes the text
// an existing seed produces. Keep the declared size equal to the number of entries, or the tail is
// filled with empty strings. The words also serve as poll options, parts of link titles and the
// start of document names.
constexpr std::array<std::string_view, 96> words = {"новости",
                                                    "канала",
                                                    "обзор",
                                                    "неделю",
                                                    "ссылки",
                                                    "материалы",
                                                    "сегодня",
                                                    "вчера",
                                                    "завтра",
                                                    "город",
                                                    "области",
                                                    "работа",
                                                    "проект",
                                                    "команда",
                                                    "решение",
                                                    "вопрос",
                                                    "ответ",
                                                    "важно",
                                                    "новый",
                                                    "старый",
                                                    "большой",
                                                    "малый",
                                                    "первый",
                                                    "последний",
                                                    "время",
                                                    "деньги",
                                                    "цены",
                                                    "рынок",
                                                    "рост",
                                                    "снижение",
                                                    "компания",
                                                    "директор",
                                                    "встреча",
                                                    "планы",
                                                    "итоги",
                                                    "года",
                                                    "месяца",
                                                    "дня",
                                                    "утром",
                                                    "вечером",
                                                    "погода",
                                                    "дождь",
                                                    "снег",
                                                    "солнце",
                                                    "люди",
                                                    "жители",
                                                    "дети",
                                                    "школа",
                                                    "университет",
                                                    "студенты",
                                                    "экзамен",
                                                    "результаты",
                                                    "данные",
                                                    "отчёт",
                                                    "исследование",
                                                    "учёные",
                                                    "открытие",
                                                    "технологии",
                                                    "программа",
                                                    "приложение",
                                                    "обновление",
                                                    "версия",
                                                    "функции",
                                                    "безопасность",
                                                    "сеть",
                                                    "интернет",
                                                    "телефон",
                                                    "компьютер",
                                                    "игра",
                                                    "матч",
                                                    "счёт",
                                                    "победа",
                                                    "поражение",
                                                    "турнир",
                                                    "сезон",
                                                    "фильм",
                                                    "премьера",
                                                    "концерт",
                                                    "выставка",
                                                    "музей",
                                                    "театр",
                                                    "книга",
                                                    "автор",
                                                    "история",
                                                    "дорога",
                                                    "транспорт",
                                                    "метро",
                                                    "поезд",
                                                    "аэропорт",
                                                    "путешествие",
                                                    "и",
                                                    "в",
                                                    "на",
                                                    "с",
                                                    "по",
                                                    "для"};

// Capitalised because fill_text starts each sentence with one of them; link titles start with them
// too.
constexpr std::array<std::string_view, 16> openers = {
    "Сегодня",  "Вчера",  "Главное", "Коротко",    "Итоги",      "Новости",  "Важно",   "Внимание",
    "Подробно", "Сейчас", "Обзор",   "Продолжаем", "Напоминаем", "Смотрите", "Читайте", "Завтра"};

constexpr std::array<std::string_view, 8> latin = {"online", "IT", "API", "USB",
                                                   "Wi-Fi",  "4K", "AI",  "PDF"};

// These differ in UTF-16 length: some lie outside the basic plane and take two units, while
// others, such as the check mark, take one.
constexpr std::array<std::string_view, 8> emoji = {"😀", "🔥", "👍", "📌", "✅", "❗", "🎉", "📷"};

// The "#" is part of the entry, so the hashtag entity covers it as well.
constexpr std::array<std::string_view, 8> hashtags = {"#новости", "#обзор",    "#итоги",  "#спорт",
                                                      "#погода",  "#культура", "#работа", "#город"};

// Names under domains reserved for examples, so generated links name no real site.
constexpr std::array<std::string_view, 6> sites = {"example.com",  "example.org",  "example.net",
                                                   "news.example", "blog.example", "video.example"};

struct DocumentType {
    // Includes the dot, as the extension is appended directly to a file name.
    std::string_view extension;
    std::string_view mime_type;
};
// An entry listed twice is drawn twice as often: PDF has two chances in eight.
constexpr std::array<DocumentType, 8> document_types = {
    {{".pdf", "application/pdf"},
     {".pdf", "application/pdf"},
     {".docx",
      "application/vnd.openxmlformats-"
      "officedocument.wordprocessingml.document"},
     {".xlsx",
      "application/vnd.openxmlformats-"
      "officedocument.spreadsheetml.sheet"},
     {".zip", "application/zip"},
     {".mp3", "audio/mpeg"},
     {".txt", "text/plain"},
     {".rar", "application/x-rar-compressed"}}};

// The order carries meaning: the first eight are women's names and the rest men's, and
// synthetic_user chooses the surname's ending by that boundary.
constexpr std::array<std::string_view, 16> first_names = {
    "Анна", "Мария",  "Елена", "Ольга",   "Наталья", "Ирина",  "Светлана", "Татьяна",
    "Иван", "Сергей", "Павел", "Дмитрий", "Алексей", "Михаил", "Андрей",   "Николай"};

// Men's forms, each of which becomes the women's form by adding one letter.
constexpr std::array<std::string_view, 12> last_names = {
    "Иванов",  "Петров", "Смирнов", "Кузнецов", "Попов",  "Соколов",
    "Лебедев", "Козлов", "Новиков", "Морозов",  "Волков", "Соловьёв"};

// Parallel to first_names: the same index must give the same name in Latin letters, so change both
// lists together.
constexpr std::array<std::string_view, 16> latin_names = {
    "anna", "maria",  "elena", "olga",   "natalia", "irina",   "sveta",  "tanya",
    "ivan", "sergey", "pavel", "dmitry", "alexey",  "mikhail", "andrey", "nikolay"};

// UTF-16 length, as TDLib counts entity offsets.
std::int64_t utf16_length(std::string_view text)
{
    std::int64_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes have the form 10xxxxxx and are skipped, so each character is counted
        // once, at its lead byte. A lead byte from 0xF0 starts a four-byte character, which UTF-16
        // writes as two units. Two Cyrillic letters take four bytes and count 2; a fire emoji also
        // takes four bytes and counts 2. The text must be valid UTF-8.
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

// A text of about `chars` characters with its entities (hashtags and links), as a formattedText.
class TextBuilder {
public:
    // entity names the entity's type, or is null for plain text. The entity is recorded before the
    // piece is appended, while utf16_ still points at the piece's start: after a five-letter word
    // and a space, a six-character hashtag gets offset 6 and length 6.
    void add(std::string_view piece, const char* entity = nullptr)
    {
        if (entity != nullptr) {
            entities_.push_back({{"@type", "textEntity"},
                                 {"offset", utf16_},
                                 {"length", utf16_length(piece)},
                                 {"type", {{"@type", entity}}}});
        }
        text_ += piece;
        const auto units = utf16_length(piece);
        utf16_ += units;
        chars_ += units;
    }
    // Counts UTF-16 units, like the entity offsets, so one emoji can add 2.
    std::int64_t chars() const { return chars_; }
    Json formatted() const
    {
        return {{"@type", "formattedText"}, {"text", text_}, {"entities", entities_}};
    }

private:
    std::string text_;
    // Starts as an array so that a text without entities gives an empty list and not null.
    Json entities_ = Json::array();
    std::int64_t utf16_ = 0;
    std::int64_t chars_ = 0;
};

// Appends words until the builder holds at least chars units and the url, if any, has been placed.
// The last piece is not cut, so the text can run somewhat over. With chars at 0 or below and no
// url, nothing is added.
void fill_text(TextBuilder& text, Random& random, std::int64_t chars,
               std::string_view url = std::string_view())
{
    bool sentence_start = true;
    // No url counts as already placed, so the loop then depends on the length alone.
    bool url_placed = url.empty();
    while (text.chars() < chars || !url_placed) {
        if (sentence_start) {
            text.add(random.pick(openers));
            sentence_start = false;
        } else {
            // Each piece after the opener brings its own leading space. Openers need none, as the
            // full stop or paragraph break before them ends in whitespace.
            text.add(" ");
            const double roll = random.unit();
            // The url goes in once the text is past half its length or within 40 units of its end,
            // whichever comes first. For 120 units that is after 60; for 60 units it is from 20
            // on. The loop cannot end before this has happened.
            if (!url_placed && (text.chars() > chars / 2 || text.chars() + 40 >= chars)) {
                text.add(url, "textEntityTypeUrl");
                // The limits are cumulative: a roll below 0.02 gives a hashtag, the next 3% a
                // number, 2% a Latin term and 1% an emoji, which leaves 92% for ordinary words.
                url_placed = true;
            } else if (roll < 0.02) {
                text.add(random.pick(hashtags), "textEntityTypeHashtag");
            } else if (roll < 0.05) {
                text.add(std::to_string(random.between(1, 2024)));
            } else if (roll < 0.07) {
                text.add(random.pick(latin));
            } else if (roll < 0.08) {
                text.add(random.pick(emoji));
            } else {
                text.add(random.pick(words));
            }
        }
        // Also cumulative: 1.5% end a paragraph, 6.5% a sentence, and 4% add a comma. Punctuation
        // is a piece of its own, so it stays outside the entity of a link or hashtag before it.
        const double end = random.unit();
        if (end < 0.015) {
            text.add(".\n\n");
            sentence_start = true;
        } else if (end < 0.08) {
            text.add(". ");
            sentence_start = true;
        } else if (end < 0.12) {
            text.add(",");
        }
    }
}

// Characters of a post's text around the channel's mean: mostly short and medium, a few long.
std::int64_t text_length(Random& random, std::int64_t mean)
{
    // Each band's share times its midpoint: 0.30 × 0.25 + 0.50 × 0.9 + 0.17 × 2.2 + 0.03 × 6.5 =
    // 1.094. Dividing by it makes the average length come out near mean, so recompute it whenever
    // a band or its share changes.
    const double scale = static_cast<double>(mean) / 1.094;  // the mean of the mix below
    const double roll = random.unit();
    double low = 0.1, high = 0.4;
    // With a mean of 350 the scale is about 320, so the bands run over roughly 32 to 128, 128 to
    // 448, 448 to 960 and 960 to 3200 characters.
    if (roll >= 0.30 && roll < 0.80) {
        low = 0.4, high = 1.4;
    } else if (roll >= 0.80 && roll < 0.97) {
        low = 1.4, high = 3.0;
    } else if (roll >= 0.97) {
        low = 3.0, high = 10.0;
    }
    // At least 1, even if the mean is 0, as a caption's is when text_chars is below 3.
    return std::max<std::int64_t>(
        1, static_cast<std::int64_t>(scale * (low + (high - low) * random.unit())));
}

enum class Kind { text, photo, document, link, video, poll };

// What post `index` is, without its text: enough to answer for its files.
struct Shape {
    // Text is what remains when no other kind is drawn. The sizes stay 0 for kinds without files,
    // and only photos set a thumbnail size.
    Kind kind = Kind::text;
    std::int64_t file_size = 0;
    std::int64_t thumbnail_size = 0;
    DocumentType document{};
};

// Both synthetic_post and synthetic_file rely on this giving the same answer for the same index,
// so it must draw from nothing but the shape stream.
Shape shape_of(const SyntheticChannel& channel, std::int64_t index)
{
    Random random(channel.seed, shape_stream, index);
    const auto& shares = channel.shares;
    double roll = random.unit();
    Shape shape;
    const std::initializer_list<std::pair<double, Kind>> kinds = {{shares.photo, Kind::photo},
                                                                  {shares.document, Kind::document},
                                                                  {shares.link, Kind::link},
                                                                  {shares.video, Kind::video},
                                                                  {shares.poll, Kind::poll}};
    for (const auto& [share, kind] : kinds) {
        // Each share that is passed over is taken off the roll. With photo at 0.3 and document at
        // 0.2, a roll of 0.45 fails the first test, becomes 0.15 and selects a document. A roll
        // beyond the sum of all shares leaves the post as text.
        if (roll < share) {
            shape.kind = kind;
            break;
        }
        roll -= share;
    }
    switch (shape.kind) {
        case Kind::photo:
            shape.file_size = random.log_between(channel.photo_min_bytes, channel.photo_max_bytes);
            // A twentieth of the photo, plus 1 so that it is never zero: 100000 bytes give 5001.
            shape.thumbnail_size = shape.file_size / 20 + 1;
            break;
        case Kind::document:
            shape.file_size =
                random.log_between(channel.document_min_bytes, channel.document_max_bytes);
            shape.document = random.pick(document_types);
            break;
        case Kind::video:
            // Videos have no setting of their own and scale with the largest document: a limit of
            // 10,000,000 bytes gives videos of 1,000,000 to 50,000,000. A limit below 10 makes the
            // lower bound 0, which log_between raises to 1.
            shape.file_size =
                random.log_between(channel.document_max_bytes / 10, channel.document_max_bytes * 5);
            break;
        default:
            break;
    }
    return shape;
}

std::int64_t file_id_of(const SyntheticChannel& channel, std::int64_t index, int which)
{
    // Every post reserves two consecutive ids, used or not: 0 for the main file and 1 for a
    // photo's thumbnail. If the first id is 1000, post 3 owns 1006 and 1007. synthetic_file
    // reverses this sum, so the two must change together.
    return channel.first_file_id + 2 * index + which;
}

Json file_ref(std::int64_t id, std::int64_t size)
{
    return {{"@type", "file"}, {"id", id}, {"size", size}};
}

std::string document_name(Random& random, const DocumentType& type, std::int64_t index)
{
    std::string name(random.pick(words));
    // Only the word is random; the numbers follow from the index. Index 7 gives "_2022_8", as 7 %
    // 5 is 2 and 7 % 12 is 7.
    name += "_" + std::to_string(2020 + index % 5) + "_" + std::to_string(1 + index % 12);
    name += type.extension;
    return name;
}

Json caption(Random& random, const SyntheticChannel& channel)
{
    TextBuilder text;
    // One caption in five stays empty but is still a complete formattedText. The others average
    // about a third of a text post's length.
    if (random.chance(0.8)) {
        fill_text(text, random, text_length(random, channel.text_chars / 3));
    }
    return text.formatted();
}

std::int64_t number_member(const Json& entry, const char* name, std::int64_t fallback,
                           const std::string& where)
{
    if (!entry.contains(name)) {
        // The fallback is returned unchecked, so the caller must pass a valid one.
        return fallback;
    }
    const auto value = as_int(entry[name]);
    // Booleans are refused by name, whatever as_int makes of them.
    if (!value || *value < 0 || entry[name].is_boolean()) {
        throw WorldError(where + "." + name + ": a non-negative whole number");
    }
    return *value;
}

// One post a few minutes before the next: dates fall strictly as the index grows. The first draw
// of the post's text stream.
std::int64_t post_date(const SyntheticChannel& channel, std::int64_t index, Random& random)
{
    return channel.newest_date - index * 300 - random.between(0, 299);
}

constexpr std::array<std::string_view, 8> reaction_emoji = {"👍", "❤", "🔥", "😁",
                                                            "😢", "👎", "🎉", "🤔"};

Json reaction(Json type, std::int64_t count)
{
    return {{"@type", "messageReaction"}, {"type", std::move(type)}, {"total_count", count}};
}

// From a stream of their own, so the posts' texts stay those of a channel without them.
void add_statistics(Json& post, const SyntheticChannel& channel, std::int64_t index)
{
    Random random(channel.seed, statistics_stream, index);
    auto& info = post["interaction_info"];
    info["reply_info"] = {{"@type", "messageReplyInfo"}, {"reply_count", random.between(0, 300)}};
    Json reactions = Json::array();
    const auto kinds = random.between(0, 4);
    std::int64_t count = random.between(50, 3000);
    for (std::int64_t i = 0; i < kinds; ++i, count = count / 2 + random.between(0, 5)) {
        const double roll = random.unit();
        if (roll < 0.15) {
            const auto& emoji = synthetic_custom_emoji();
            reactions.push_back(
                reaction({{"@type", "reactionTypeCustomEmoji"},
                          {"custom_emoji_id", emoji[random.next() % emoji.size()].id}},
                         count));
        } else if (roll < 0.25) {
            reactions.push_back(reaction({{"@type", "reactionTypePaid"}}, count));
        } else {
            reactions.push_back(reaction({{"@type", "reactionTypeEmoji"},
                                          {"emoji", std::string(random.pick(reaction_emoji))}},
                                         count));
        }
    }
    if (!reactions.empty()) {
        info["reactions"] = {{"@type", "messageReactions"}, {"reactions", std::move(reactions)}};
    }
    if (random.chance(0.1)) {
        post["edit_date"] = post["date"].get<std::int64_t>() + random.between(60, 86'400);
    }
    // Three posts of every fifty make an album.
    if (index % 50 < 3) {
        post["media_album_id"] = std::to_string(std::int64_t{1} << 60 | index / 50);
    }
    const double forward = random.unit();
    if (forward < 0.02) {
        post["forward_info"] = {
            {"@type", "messageForwardInfo"},
            {"origin", {{"@type", "messageOriginHiddenUser"}, {"sender_name", "Скрытый автор"}}},
            {"date", post["date"].get<std::int64_t>() - 3600}};
    } else if (forward < 0.04 && channel.members > 0) {
        post["forward_info"] = {
            {"@type", "messageForwardInfo"},
            {"origin",
             {{"@type", "messageOriginUser"},
              {"sender_user_id", first_member_id + random.between(0, channel.members - 1)}}},
            {"date", post["date"].get<std::int64_t>() - 3600}};
    }
}

}  // namespace

const std::vector<SyntheticCustomEmoji>& synthetic_custom_emoji()
{
    static const std::vector<SyntheticCustomEmoji> emoji = {{5368324170671202286, "👍"},
                                                            {5445284980978621387, "🚀"},
                                                            {5420315771991497307, "🔥"},
                                                            {5471952986970267163, "💯"}};
    return emoji;
}

std::optional<std::int64_t> synthetic_post_at(const SyntheticChannel& channel, std::int64_t date)
{
    // Dates fall as the index grows: the first index whose post is not newer than the date.
    std::int64_t low = 0;
    std::int64_t high = channel.posts;
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        Random random(channel.seed, text_stream, middle);
        if (post_date(channel, middle, random) <= date) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low < channel.posts ? std::optional<std::int64_t>(low) : std::nullopt;
}

SyntheticChannel parse_synthetic(const Json& entry, const std::string& where)
{
    if (!entry.is_object()) {
        throw WorldError(where + ": an object");
    }
    static const std::initializer_list<const char*> allowed = {
        "seed",        "posts",  "members",     "text_chars", "document_bytes",
        "photo_bytes", "shares", "newest_date", "statistics"};
    for (const auto& [key, value] : entry.items()) {
        bool known = false;
        for (const char* name : allowed) {
            known = known || key == name;
        }
        if (!known) {
            throw WorldError(where + ": unknown member \"" + key + "\"");
        }
    }
    SyntheticChannel channel;
    channel.seed = static_cast<std::uint64_t>(number_member(entry, "seed", 1, where));
    channel.posts = number_member(entry, "posts", 0, where);
    channel.members = number_member(entry, "members", 0, where);
    channel.text_chars = std::max<std::int64_t>(1, number_member(entry, "text_chars", 350, where));
    channel.newest_date = number_member(entry, "newest_date", channel.newest_date, where);
    if (entry.contains("statistics")) {
        if (!entry["statistics"].is_boolean()) {
            throw WorldError(where + ".statistics: true or false");
        }
        channel.statistics = entry["statistics"].get<bool>();
    }
    const auto range = [&](const char* name, std::int64_t& low, std::int64_t& high) {
        if (!entry.contains(name)) {
            return;
        }
        const auto& pair = entry[name];
        if (!pair.is_array() || pair.size() != 2 || !as_int(pair[0]) || !as_int(pair[1]) ||
            *as_int(pair[0]) <= 0 || *as_int(pair[1]) < *as_int(pair[0])) {
            throw WorldError(where + "." + name + ": [smallest, largest] bytes");
        }
        low = *as_int(pair[0]);
        high = *as_int(pair[1]);
    };
    range("document_bytes", channel.document_min_bytes, channel.document_max_bytes);
    range("photo_bytes", channel.photo_min_bytes, channel.photo_max_bytes);
    if (entry.contains("shares")) {
        const auto& shares = entry["shares"];
        const auto share = [&](const char* name, double& target) {
            if (shares.is_object() && shares.contains(name)) {
                if (!shares[name].is_number() || shares[name].get<double>() < 0) {
                    throw WorldError(where + ".shares." + name + ": a number from 0 to 1");
                }
                target = shares[name].get<double>();
            }
        };
        share("photo", channel.shares.photo);
        share("document", channel.shares.document);
        share("link", channel.shares.link);
        share("video", channel.shares.video);
        share("poll", channel.shares.poll);
        const auto& s = channel.shares;
        if (!shares.is_object() || s.photo + s.document + s.link + s.video + s.poll > 1.0) {
            throw WorldError(where +
                             ".shares: photo, document, link, video, poll adding up to 1 at most");
        }
    }
    return channel;
}

Json synthetic_post(const SyntheticChannel& channel, std::int64_t index)
{
    const Shape shape = shape_of(channel, index);
    Random random(channel.seed, text_stream, index);
    const std::int64_t date = post_date(channel, index, random);
    Json post = {{"id", channel.posts - index},
                 {"date", date},
                 {"interaction_info",
                  {{"@type", "messageInteractionInfo"},
                   {"view_count", random.between(100, 50000)},
                   {"forward_count", random.between(0, 200)}}}};
    if (channel.statistics) {
        add_statistics(post, channel, index);
    }
    const auto main_file = file_id_of(channel, index, 0);
    switch (shape.kind) {
        case Kind::text: {
            TextBuilder text;
            fill_text(text, random, text_length(random, channel.text_chars));
            post["content"] = {{"@type", "messageText"}, {"text", text.formatted()}};
            break;
        }
        case Kind::link: {
            const std::string site(random.pick(sites));
            const std::string url = "https://" + site + "/" +
                                    std::string(random.pick(latin_names)) + "/" +
                                    std::to_string(random.between(1000, 999999));
            TextBuilder text;
            fill_text(text, random, text_length(random, channel.text_chars), url);
            TextBuilder description;
            fill_text(description, random, 120);
            post["content"] = {{"@type", "messageText"},
                               {"text", text.formatted()},
                               {"link_preview",
                                {{"@type", "linkPreview"},
                                 {"url", url},
                                 {"display_url", url.substr(8)},
                                 {"site_name", site},
                                 {"title", std::string(random.pick(openers)) + " " +
                                               std::string(random.pick(words))},
                                 {"description", description.formatted()}}}};
            break;
        }
        case Kind::photo:
            post["content"] = {
                {"@type", "messagePhoto"},
                {"caption", caption(random, channel)},
                {"photo",
                 {{"@type", "photo"},
                  {"sizes",
                   {{{"@type", "photoSize"},
                     {"type", "m"},
                     {"photo", file_ref(file_id_of(channel, index, 1), shape.thumbnail_size)},
                     {"width", 320},
                     {"height", 240}},
                    {{"@type", "photoSize"},
                     {"type", "y"},
                     {"photo", file_ref(main_file, shape.file_size)},
                     {"width", 1280},
                     {"height", 960}}}}}}};
            break;
        case Kind::document:
            post["content"] = {{"@type", "messageDocument"},
                               {"caption", caption(random, channel)},
                               {"document",
                                {{"@type", "document"},
                                 {"file_name", document_name(random, shape.document, index)},
                                 {"mime_type", shape.document.mime_type},
                                 {"document", file_ref(main_file, shape.file_size)}}}};
            break;
        case Kind::video:
            post["content"] = {{"@type", "messageVideo"},
                               {"caption", caption(random, channel)},
                               {"video",
                                {{"@type", "video"},
                                 {"duration", random.between(5, 600)},
                                 {"width", 1280},
                                 {"height", 720},
                                 {"file_name", "video.mp4"},
                                 {"mime_type", "video/mp4"},
                                 {"supports_streaming", true},
                                 {"video", file_ref(main_file, shape.file_size)}}}};
            break;
        case Kind::poll: {
            TextBuilder question;
            fill_text(question, random, 60);
            Json options = Json::array();
            const auto count = random.between(2, 5);
            for (std::int64_t i = 0; i < count; ++i) {
                options.push_back({{"@type", "pollOption"},
                                   {"id", std::to_string(i)},
                                   {"text", std::string(random.pick(words))},
                                   {"voter_count", random.between(0, 1000)}});
            }
            post["content"] = {{"@type", "messagePoll"},
                               {"poll",
                                {{"@type", "poll"},
                                 {"id", std::to_string(index + 1)},
                                 {"question", question.formatted()},
                                 {"options", options},
                                 {"is_anonymous", true},
                                 {"type", {{"@type", "pollTypeRegular"}}}}}};
            break;
        }
    }
    return post;
}

// Users are independent of each other: each index starts its own sequence, so the early return and
// the optional draws below affect no other user.
Json synthetic_user(const SyntheticChannel& channel, std::int64_t index)
{
    Random random(channel.seed, user_stream, index);
    const std::int64_t id = first_member_id + index;
    Json user = {{"id", id}};
    // One roll decides both special types: below 0.005 is a deleted account, and from there to
    // 0.015 a bot, which is 1% of users.
    const double kind = random.unit();
    if (kind < 0.005) {
        user["type"] = "deleted";
        // A deleted account carries nothing but its id and type.
        return user;
    }
    // Kept in a variable because the first name, the surname's ending and the username must all
    // follow from the same number. A remainder of 3 picks the fourth entry of both name lists and,
    // being below 8, the women's surname.
    const auto name_index = random.next();
    user["first_name"] = std::string(first_names[name_index % first_names.size()]);
    if (random.chance(0.7)) {
        std::string last(random.pick(last_names));
        if (name_index % first_names.size() < 8) {
            last += "а";  // the women's form
        }
        user["last_name"] = last;
    }
    if (random.chance(0.6)) {
        // Many users share a name, so the id at the end keeps usernames apart within the channel.
        user["username"] =
            std::string(latin_names[name_index % latin_names.size()]) + "_" + std::to_string(id);
    }
    if (random.chance(0.1)) {
        // The sum runs from 100000000 to 999999999, always nine digits, so every number has eleven
        // in all.
        user["phone_number"] = "79" + std::to_string(100000000 + random.between(0, 899999999));
    }
    if (kind < 0.015) {
        user["type"] = "bot";
    }
    // Written for every user who is not deleted, whereas the two flags after it appear only when
    // true.
    user["is_premium"] = random.chance(0.05);
    if (random.chance(0.002)) {
        user["is_verified"] = true;
    }
    if (random.chance(0.001)) {
        user["is_scam"] = true;
    }
    return user;
}

// Works back from a file id to its post. The result is empty for ids outside the channel and for
// reserved ids that have no file behind them.
std::optional<SyntheticFile> synthetic_file(const SyntheticChannel& channel, std::int64_t file_id)
{
    const std::int64_t offset = file_id - channel.first_file_id;
    // With a first id of 1000 and 10 posts, the valid ids are 1000 to 1019.
    if (offset < 0 || offset >= 2 * channel.posts) {
        return std::nullopt;
    }
    // Reverses file_id_of: offset 7 is post 3, second file. The offset is not negative here, so
    // division and remainder both round as needed.
    const std::int64_t index = offset / 2;
    const int which = static_cast<int>(offset % 2);
    const Shape shape = shape_of(channel, index);
    switch (shape.kind) {
        case Kind::photo:
            // Photos are the one kind that uses both ids. The name is left empty.
            return SyntheticFile{which == 0 ? shape.file_size : shape.thumbnail_size, "photos", {}};
        case Kind::document: {
            if (which != 0) {
                return std::nullopt;
            }
            // The post's own name comes with its text; a download only keeps the extension.
            return SyntheticFile{
                shape.file_size, "documents",
                "file_" + std::to_string(file_id) + std::string(shape.document.extension)};
        }
        case Kind::video:
            if (which != 0) {
                return std::nullopt;
            }
            return SyntheticFile{shape.file_size, "videos", "video.mp4"};
        // Text, link and poll posts have no files, though their ids are still set aside.
        default:
            return std::nullopt;
    }
}

}  // namespace stand_in
