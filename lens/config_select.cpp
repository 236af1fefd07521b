#include "lens/config_select.h"
#include "lens/media_used_glass.h"

#include "lens/glass_dispersion.h"
#include "lens/procedure_binding.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "runtime/flags.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr double degree = 0.017453292519943295;
constexpr double tiny = 1e-40;

// Work buffer that every text item passes through.
char text_work[261];

// The item's value as a number, whatever its kind.
double item_number(const config_item& c)
{
    return c.value_kind == config_value_kind::integer ? c.value.i : c.value.d;
}
// Stores a number into the item in the item's own kind.
void set_item_number(config_item& c, double v)
{
    if (c.value_kind == config_value_kind::integer) c.value.i = static_cast<int32_t>(v);
    else c.value.d = v;
}

// Exchanges a double field with the item.
void swap_double(config_item& c, double& field)
{
    const double v = item_number(c);
    set_item_number(c, field);
    field = v;
}
// Exchanges an integer field; the item holds it as an integer.
template <typename T>
void swap_integer(config_item& c, T& field)
{
    const int32_t v = static_cast<int32_t>(item_number(c));
    c.value_kind = config_value_kind::integer;
    c.value.i = static_cast<int32_t>(field);
    field = static_cast<T>(v);
}
// Exchanges a byte field; the item holds it sign-extended.
void swap_byte(config_item& c, uint8_t& field)
{
    const int32_t v = static_cast<int32_t>(item_number(c));
    c.value_kind = config_value_kind::integer;
    c.value.i = static_cast<int8_t>(field);
    field = static_cast<uint8_t>(v);
}
// Exchanges a kind byte with the item's sub-index.
void swap_kind(config_item& c, uint8_t& kind)
{
    const int32_t k = c.sub_index;
    c.sub_index = kind;
    kind = static_cast<uint8_t>(k);
}

// The slot of a field or aperture kind.
double& field_slot(int kind) { return kind == 1 ? lens.ang : kind == 2 ? lens.gih : lens.obh; }
double& aperture_slot(int kind)
{
    switch (kind) {
    case 1: return lens.nao;
    case 2: return lens.puk;
    case 3: return lens.nap;
    case 4: return lens.fno;
    default: return lens.ebr;
    }
}

// Exchanges a kind byte and the value of that kind's slot with the item.
template <typename Slot>
void swap_kind_and_slot(config_item& c, uint8_t& kind, Slot slot)
{
    const double v = item_number(c);
    const int item_kind = c.sub_index;
    set_item_number(c, slot(kind));
    c.sub_index = kind;
    kind = static_cast<uint8_t>(item_kind);
    slot(kind) = v;
}

bool configuration_has_code(int n, int code)
{
    for (int k = 0; k < lens.config_item_count; ++k)
        if (config_items[k].configuration == n && std::abs(config_items[k].item_code) == code)
            return true;
    return false;
}

// Copies src into dst of size bytes, cut to fit, NUL-terminated.
void copy_bounded(char* dst, size_t size, const char* src)
{
    const size_t n = strnlen(src, size - 1);
    std::memmove(dst, src, n);
    dst[n] = 0;
}

// Exchanges a text item with a NUL-terminated buffer of size bytes (the item's buffer holds
// at least size bytes).
void swap_text(config_item& c, char* buffer, size_t size)
{
    if (c.value_kind != config_value_kind::text || !c.value.text) return;
    copy_bounded(text_work, sizeof text_work, c.value.text);
    copy_bounded(c.value.text, size, buffer);
    copy_bounded(buffer, size, text_work);
}

// Model-glass index (1270) and dispersion (1271) of surface s.
void model_glass_item(int index, int n)
{
    config_item& c = config_items[index];
    surface_record& s = surfaces[c.surface];
    const bool is_index = c.item_code == 1270;
    const int partner_code = is_index ? 1271 : 1270;
    config_item* partner = nullptr;
    for (int k = index + 1; k < lens.config_item_count && config_items[k].configuration == n; ++k)
        if (config_items[k].item_code == partner_code && config_items[k].surface == c.surface) {
            partner = &config_items[k];
            partner->item_code = -partner->item_code;  // skipped once by the loop
            break;
        }
    config_item* index_item = is_index ? &c : partner;
    config_item* dispersion_item = is_index ? partner : &c;
    const double A = index_item ? item_number(*index_item) : 0.0;
    const double B = dispersion_item ? item_number(*dispersion_item) : 0.0;
    double b[6] = {0, 0, 0, 0, 0, 0};
    double* m = s.table_glass_values;
    // the basis and wavelength count of the definition's own wavelengths
    const int numw = model_glass_definition_basis(m, b);
    const double d = b[4] - b[5];
    // Old values into the items.
    if (index_item) set_item_number(*index_item, m ? m[0] : 1.5);
    if (dispersion_item) {
        double V = 1.0;
        if (m) {
            const double t = (m[0] - b[2]) * d;
            V = std::fabs(t) > tiny ? (m[1] - m[2] - b[3]) / t - b[5] / d : 1.0;
            if (std::fabs(V) < tiny) V = 0.0;
        }
        set_item_number(*dispersion_item, V);
    }
    lens.indices_changed = 1;
    if (!m) return;
    const double rn1 = s.rn ? s.rn[0] : m[0];
    if (index_item && dispersion_item) {
        m[0] = A;
        if (numw == 2) m[1] = m[1] + A - rn1;
        else if (numw > 2) {
            const double Q = d * (b[5] / d + B) * (A - b[2]) + b[3];
            m[1] = (A - 1.0) * b[1] + b[0] * Q + A;
            m[2] = m[1] - Q;
        }
    } else if (index_item) {
        const double m0old = m[0];
        m[0] = A;
        if (numw == 2) m[1] = m[1] + A - rn1;
        else if (numw > 2) {
            const double Q = (A - b[2]) * (m[1] - m[2] - b[3]) / (m0old - b[2]) + b[3];
            m[1] = (A - 1.0) * b[1] + b[0] * Q + A;
            m[2] = m[1] - Q;
        }
    } else if (numw >= 3) {
        const double Q = d * (b[5] / d + B) * (m[0] - b[2]) + b[3];
        m[1] = (m[0] - 1.0) * b[1] + b[0] * Q + m[0];
        m[2] = m[1] - Q;
    }
}

// Coating name (1290). The item and the surface each own their buffer and never share one:
// texts are exchanged by exchanging the buffers; a surface without a coating gets a copy of
// the item's text, which restoring frees again.
void coating_item(config_item& c, int restore)
{
    surface_record& s = surfaces[c.surface];
    lens.coatings_changed = 1;
    if (c.value_kind != config_value_kind::text || !c.value.text) return;
    if (!restore && !s.coating_name) {
        const size_t size = std::strlen(c.value.text) + 1;
        s.coating_name = static_cast<char*>(mem_alloc_array(1, static_cast<int>(size)));
        if (s.coating_name) std::memcpy(s.coating_name, c.value.text, size);
        c.sub_index = 1;  // the surface has no coating in configuration 1
        return;
    }
    if (restore && c.sub_index) {
        mem_free(s.coating_name);
        s.coating_name = nullptr;
    } else {
        std::swap(s.coating_name, c.value.text);
    }
    c.sub_index = 0;
}

// Glass name (1268): the item's buffer is grown when it cannot hold a glass name.
void glass_item(config_item& c, surface_record& s)
{
    lens.media_changed = 1;
    swap_kind(c, s.gltyp);
    if (c.value_kind != config_value_kind::text || !c.value.text) return;
    if (std::strlen(c.value.text) + 1 < sizeof s.glass_name) {
        char* grown = static_cast<char*>(mem_realloc(c.value.text, 1, sizeof s.glass_name));
        if (!grown) return;
        c.value.text = grown;
    }
    swap_text(c, s.glass_name, sizeof s.glass_name);
}

// Wavelength items hold the 0-based row, as the stores and the item commands write it.
bool wavelength_row_valid(int row) { return wavelengths && row >= 0 && row < max_wavelengths(); }

bool copy_code(int code)
{
    return (code >= 1110 && code <= 1116) || code == 1140 || code == 1141 ||
           (code >= 1147 && code <= 1149) || code == 1274 || (code >= 1128 && code <= 1139) ||
           (code >= 1142 && code <= 1146) || code == 1277 || code == 1278 ||
           (code >= 1150 && code <= 1155) || code == 1272 || code == 1273 ||
           (code >= 1158 && code <= 1169 && code != 1165) || (code >= 1170 && code <= 1217) ||
           code == 1302 || (code >= 1218 && code <= 1240) || code == 1275 || code == 1276 ||
           code == 1242 || (code >= 1279 && code <= 1289) || (code >= 1291 && code <= 1297);
}

void apply_item(int index, int n, int restore)
{
    config_item& c = config_items[index];
    const int code = c.item_code;
    if (code == -1270 || code == -1271) {
        c.item_code = -code;  // the partner of an item handled before
        return;
    }
    const bool lens_wide = code >= 1243 && code <= 1266;
    if (!lens_wide && !surface_index_valid(c.surface)) return;
    surface_record* sp = lens_wide ? nullptr : &surfaces[c.surface];
    switch (code) {
    case 1103:
        swap_double(c, sp->cv);
        swap_kind(c, sp->cvtyp);
        break;
    case 1105: swap_double(c, sp->cvdat); break;
    case 1106:
        swap_double(c, sp->th);
        swap_kind(c, sp->thtyp);
        break;
    case 1107: swap_double(c, sp->thdat); break;
    case 1108:
        swap_double(c, sp->ap);
        swap_kind(c, sp->aptyp);
        break;
    case 1109: swap_double(c, sp->cc); break;
    case 1117:
    case 1126: swap_integer(c, sp->dor); break;
    case 1118: swap_double(c, sp->gsp); break;
    case 1119: swap_byte(c, sp->frn); break;
    case 1120: swap_double(c, sp->fcv); break;
    case 1121: swap_double(c, sp->fcc); break;
    case 1122: swap_byte(c, sp->asi); break;
    case 1123: swap_byte(c, sp->tir); break;
    case 1124: swap_byte(c, sp->drw); break;
    case 1125: swap_integer(c, sp->ldp); break;
    case 1127: swap_integer(c, sp->skp); break;
    case 1156:
    case -1156: {
        const double v = item_number(c);
        const bool item_toric = code < 0;
        set_item_number(c, sp->cvx);
        c.item_code = sp->toric ? -1156 : 1156;
        sp->cvx = v;
        sp->toric = item_toric ? 1 : 0;
        break;
    }
    case 1157: swap_double(c, sp->ccx); break;
    case 1165:
        swap_byte(c, sp->ben);
        if (!restore) config_copy_item(index);
        break;
    case 1267:
        if (c.sub_index >= 1000) {
            // the index of a used glass: 1000 g + wavelength row
            const int g = c.sub_index / 1000, w = c.sub_index % 1000;
            if (g < used_glass_count && w < max_wavelengths() && used_glasses[size_t(g)].rn)
                swap_double(c, used_glasses[size_t(g)].rn[w]);
        } else if (sp->table_glass_values && c.sub_index >= 0 && c.sub_index < 6) {
            swap_double(c, sp->table_glass_values[c.sub_index]);
        }
        lens.media_changed = 1;
        break;
    case 1268: glass_item(c, *sp); break;
    case 1269: swap_double(c, sp->tce); break;
    case 1270:
    case 1271: model_glass_item(index, n); break;
    case 1290: coating_item(c, restore); break;
    case 1298:
        if (sp->birefringence) swap_double(c, sp->birefringence->cak);
        break;
    case 1299:
        if (sp->birefringence) swap_double(c, sp->birefringence->cal);
        break;
    case 1300:
        if (sp->birefringence) swap_double(c, sp->birefringence->cam);
        break;
    case 1301:
        if (sp->birefringence) {
            const int32_t v = static_cast<int32_t>(item_number(c));
            c.value_kind = config_value_kind::integer;
            c.value.i = sp->birefringence->bry;
            sp->birefringence->bry = v ? 1 : 0;
        }
        break;
    case 1243:
    case 1244:
    case 1245:
        swap_kind_and_slot(c, lens.fldspec, field_slot);
        if (code == 1244) {
            if (!restore) lens.ang *= degree;
            else set_item_number(c, item_number(c) * 57.29577951308232);
        }
        break;
    case 1246:
        swap_double(c, lens.pre);
        lens.media_changed = 1;
        break;
    case 1247:
    case 1248:
    case 1249:
    case 1250:
    case 1251: swap_kind_and_slot(c, lens.apspec, aperture_slot); break;
    case 1252: swap_integer(c, lens.rfs); break;
    case 1253: swap_integer(c, lens.imsnbr); break;
    case 1254:
        swap_integer(c, lens.ast);
        if (!configuration_has_code(n, 1252)) lens.rfs = lens.ast;
        break;
    case 1255: swap_byte(c, lens.amo); break;
    case 1256: swap_byte(c, lens.afo); break;
    case 1257:
        swap_byte(c, lens.warm);
        lens.tele = 0, lens.xarm = 0, lens.raim = 3;
        break;
    case 1258:
        swap_byte(c, lens.tele);
        lens.xarm = 0, lens.warm = 0, lens.raim = 5;
        break;
    case 1259:
        swap_byte(c, lens.xarm);
        lens.tele = 0, lens.warm = 0, lens.raim = 4;
        break;
    case 1260:
        swap_integer(c, lens.raim);
        lens.tele = 0, lens.xarm = 0, lens.warm = 0;
        break;
    case 1261: swap_double(c, lens.xaba); break;
    case 1262: swap_double(c, lens.sasd); break;
    case 1263: swap_integer(c, lens.gcs); break;
    case 1264: swap_byte(c, lens.syms); break;
    case 1265:
        if (wavelength_row_valid(c.sub_index)) swap_double(c, wavelengths[c.sub_index].wavelength);
        lens.indices_changed = 1;
        break;
    case 1266:
        if (wavelength_row_valid(c.sub_index)) swap_double(c, wavelengths[c.sub_index].weight);
        break;
    default:
        // Codes of the special-data records change the surface's configuration copy; other
        // codes name no lens value.
        if (!restore && copy_code(code)) config_copy_item(index);
        break;
    }
}

// The aiming and reference-surface state of configuration 1, kept while another
// configuration is applied: the stop item moves the reference surface with it and the aiming
// items force the other aiming marks, so their exchange alone would not give these back.
struct aiming_state {
    int32_t rfs, raim;
    uint8_t tele, xarm, warm;
};
aiming_state configuration_1_aiming;
}  // namespace

void config_data_apply(int n, int restore)
{
    if (!restore) configuration_1_aiming = {lens.rfs, lens.raim, lens.tele, lens.xarm, lens.warm};
    bool stop = false, reference = false, aiming = false;
    if (config_items) {
        int k = 0;
        while (k < lens.config_item_count && config_items[k].configuration != n) ++k;
        for (; k < lens.config_item_count && config_items[k].configuration == n; ++k) {
            const int code = std::abs(config_items[k].item_code);
            stop |= code == 1254;
            reference |= code == 1252;
            aiming |= code >= 1257 && code <= 1260;
            apply_item(k, n, restore);
        }
    }
    config_swap_special_records(restore);
    if (!restore) return;
    const aiming_state& a = configuration_1_aiming;
    if (stop && !reference) lens.rfs = a.rfs;
    if (aiming) {
        lens.raim = a.raim;
        lens.tele = a.tele;
        lens.xarm = a.xarm;
        lens.warm = a.warm;
    }
}

int config_select(int n, const double* update_parameters)
{
    if (n == 0) n = 1;
    auto set_flag_71 = [] {
        if (lens.cfg == 1) flag_set(flag::first_configuration);
        else flag_clear(flag::first_configuration);
    };
    if (n == lens.cfg) {
        set_flag_71();
        return 0;
    }
    if (lens.cfg != 1) {
        config_data_apply(lens.cfg, 1);
        lens.cfg = 1;
    }
    if (n != 1) config_data_apply(n, 0);
    lens.cfg = n;
    lens.wav = 0;
    if (n > lens.maxcfg) lens.maxcfg = n;
    lens.lens_changed = 1;
    const int rc = lens_update(update_parameters);
    lens.lens_updated = 1;
    set_flag_71();
    return rc;
}

configuration_one_visit::configuration_one_visit()
    : configuration_(lens.cfg), wavelength_(lens.wav), results_(lens_results_kept())
{
    if (configuration_ != 1) config_select(1, nullptr);
}

configuration_one_visit::~configuration_one_visit()
{
    if (lens.cfg == configuration_ || config_select(configuration_, nullptr) != 0) return;
    lens.wav = wavelength_;
    lens_results_restore(results_);
}
