/*
 * Keeps the main window's layout as one compile-time constant and hands it out by reference, so
 * callers neither copy nor free it.
 */
#include "installer/form1_design.h"

namespace vex::installer {

namespace {

constexpr Colour BUTTON_FACE{236, 233, 216};  // the styled dialog face
constexpr Colour GRAY{128, 128, 128};
constexpr Colour TEAL{0, 128, 128};
constexpr Colour WINDOW_TEXT{0, 0, 0};

constexpr FontDesign DIALOG_FONT{"MS Sans Serif", 11, false};

// The initialisers are positional and must follow the member order of FormDesign and
// ComponentDesign; of the two flags, enabled comes before visible. The bar's top of 48 is the
// button's 8 plus its height of 40.
constexpr FormDesign FORM1{
    "Ponto Corvidal - Pacote ZEV",
    382,
    79,
    BUTTON_FACE,
    DIALOG_FONT,
    {
        {FormComponent::SpeedButton1, ComponentKind::FlatButton, 14, 8, 355, 40, false, true,
         "Instalando Pacote ZEV, aguarde...", {"Arial", 15, true}, GRAY},
        {FormComponent::ProgressBar1, ComponentKind::ProgressBar, 14, 48, 355, 17, true, false, "",
         DIALOG_FONT, WINDOW_TEXT},
        // Below the visible client area, like the memo: the user never sees either.
        {FormComponent::Label1, ComponentKind::AutoSizeLabel, 14, 239, 0, 0, true, true, ".",
         {"Tahoma", 11, true}, TEAL},
        {FormComponent::Memo1, ComponentKind::ReadOnlyMemo, 13, 96, 359, 140, true, false, "",
         DIALOG_FONT, GRAY},
    },
};

}  // namespace

const FormDesign& Form1Design() { return FORM1; }

}  // namespace vex::installer
