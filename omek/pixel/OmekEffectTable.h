// The effect definition table: every effect that OmekEffect can build, with
// the parameters it takes. One row per parameter; the first row of an
// effect carries its name, the following rows of the same effect none. A
// row's position is the parameter's index (OmekEffect::GetIndex). An effect
// named "q_..." is a query whose parameters receive the server's answer.
#pragma once

struct OmekEffectDefinition {
    const char* effect;  // effect name on the first row of an effect, else null
    const char* param;   // option name of the parameter; null: an effect without parameter
    int index;           // the row's position in the table
    int type;            // value type code (OmekEffectValue); -1 for no parameter
};

// The rows, OmekEffectTableSize() of them.
const OmekEffectDefinition* OmekEffectTable();
int OmekEffectTableSize();
// The row that starts the effect of that name (case is ignored; the first
// match wins), or -1.
int OmekEffectTableFind(const char* name);
