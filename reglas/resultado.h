#pragma once

// What a step that can fail gives back: its value, or the reason it failed,
// in words the window can show as they stand, with what kind of failure it
// was and the system's own code when there was one. The one shape for such
// answers in the rules, the engine and the updater.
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

// What kind of failure a system's call had, the same on every system: what
// the callers tell apart. Each system's body (plataforma/) says which kind
// its own codes are.
enum class TipoFallo {
    otro,
    existe,             // the name is taken
    no_existe,          // nothing bears the name, or a part of the path is no folder
    sin_permiso,        // refused: permissions, a read-only disk or share
    sin_espacio,        // the disk, or the user's quota, is full
    otro_disco,         // on another file system, which a rename cannot cross
    no_admitido,        // the file system cannot do it at all
    ocupado,            // another holds it now (a lock taken without waiting)
    nombre_no_admitido, // the file system does not take the name or the path
    no_aplica,          // the call does not apply to what it was given (a
                        // flush of what cannot be flushed; a name some file
                        // systems refuse, too)
};

struct Fallo
{
    QString motivo;                   // said to the user as it stands
    TipoFallo tipo = TipoFallo::otro;
    int codigo = 0;                   // the system's own code (errno; GetLastError() on
                                      // Windows); 0 when none

    Fallo() = default;
    explicit Fallo(QString m) : motivo(std::move(m)) {}
    Fallo(QString m, TipoFallo t, int c = 0) : motivo(std::move(m)), tipo(t), codigo(c) {}
    // The same failure, told in other words.
    Fallo(QString m, const Fallo &causa) : motivo(std::move(m)), tipo(causa.tipo), codigo(causa.codigo) {}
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
