#pragma once

#include <QString>
#include <optional>

// One record of the engine's search answer: one video. Every field may be
// missing; a text field that is present always holds text.
struct EntradaResultado {
    std::optional<QString> uploader;
    std::optional<QString> title;
    std::optional<QString> webpage_url;
    std::optional<QString> url;
    bool channel_is_verified = false;
};
