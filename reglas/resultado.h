#pragma once

// What a step that can fail gives back: its value, or the reason it failed,
// in words the window can show as they stand, with the system's error code
// when there was one. The one shape for such answers in the rules, the
// engine and the updater.
//
//     Resultado<QString> r = mover(...);
//     if (!r)
//         return r.fallo();          // passed up as it is
//     usar(*r);
//
//     Resultado<> hecho = volcar(...); // nothing to give back but success

#include <QString>

#include <utility>
#include <variant>

struct Fallo
{
    QString motivo;  // said to the user as it stands
    int codigo = 0;  // errno, or the system's own code; 0 when none

    Fallo() = default;
    explicit Fallo(QString m, int c = 0) : motivo(std::move(m)), codigo(c) {}
};

template <typename T = void>
class [[nodiscard]] Resultado
{
public:
    Resultado(T valor) : estado(std::in_place_index<0>, std::move(valor)) {}
    Resultado(Fallo fallo) : estado(std::in_place_index<1>, std::move(fallo)) {}

    bool ok() const { return estado.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only on success.
    const T &valor() const & { return std::get<0>(estado); }
    T &valor() & { return std::get<0>(estado); }
    T &&valor() && { return std::get<0>(std::move(estado)); }
    const T &operator*() const & { return valor(); }
    T &operator*() & { return valor(); }
    const T *operator->() const { return &valor(); }
    T *operator->() { return &valor(); }

    // Only on failure.
    const Fallo &fallo() const { return std::get<1>(estado); }
    // Empty on success.
    QString motivo() const { return ok() ? QString() : fallo().motivo; }

private:
    std::variant<T, Fallo> estado;
};

template <>
class [[nodiscard]] Resultado<void>
{
public:
    Resultado() = default;
    Resultado(Fallo f) : falla(true), f(std::move(f)) {}

    bool ok() const { return !falla; }
    explicit operator bool() const { return ok(); }
    const Fallo &fallo() const { return f; }
    QString motivo() const { return f.motivo; }

private:
    bool falla = false;
    Fallo f;
};
