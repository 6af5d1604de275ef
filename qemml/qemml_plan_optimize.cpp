// Render mode and plan optimisation: whether a buffer's render steps run on
// the board while it is transferred or in the host's software stage, and the
// passes that shorten the plan (folds, LUT share, collapse).
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_plan.h"
#include "qemml/qemml_plan_support.h"
#include "platform/sv/sv_errors.h"

#include <functional>

using namespace qemmlplan;

namespace {

constexpr const char* kFile = "qemml_prepare";

bool KnownKind(std::int32_t kind)
{
    switch (kind) {
    case -1: case 1: case 2: case 4: case 8: case 16: case 32: case 64: case 128:
        return true;
    default:
        return false;
    }
}

bool ValidFilter(int filter)
{
    return filter == 0 || filter == 1 || filter == 2 || filter == 128;
}

// Software is needed for this source of a board entry (rules b to e).
bool NeedsSoftware(const qemml_path* path, const qemml_bufferinfo* record, const qemml_image* source,
                   const qemml_image* destination, std::int32_t limit)
{
    if ((source->flags & QEMML_IMAGE_GEOMETRY2A) && !(source->geometry.value2a == 0.0))
        return true;
    if ((source->flags & QEMML_IMAGE_GEOMETRY) && ((source->geometry.value2c & 0xff) == 4 ||
                                                   (source->geometry.value2c & 0xff) == 5))
        return true;
    if (path->params.video.nohwrender == 0) {
        const bool own = !(source->flags & QEMML_IMAGE_GEOMETRY) && (record->bufferflags & 0x40) &&
                         !((source->flags & QEMML_IMAGE_DEBAYER) && source->coprooperation == 0x20008);
        if ((own ? source->width : destination->width) > limit)
            return true;
    }
    if (source->flags & (QEMML_IMAGE_LUT3D | QEMML_IMAGE_MATRIXOPTION | QEMML_IMAGE_SECONDARY))
        return true;
    if ((source->flags & QEMML_IMAGE_LUT) && source->lut.mode != 0)
        return true;
    return FloatStorage(source->videomode) || FloatStorage(destination->videomode);
}

// The candidate test of a fold: the entry's source and destination qualify.
using Candidate = std::function<bool(const qemml_image* source, const qemml_image* middle)>;

bool ReplaceTest(const qemml_image* source, const qemml_render* reader, int place)
{
    const qemml_image* d = reader->pimagedest;
    const int n = reader->sourcecount;
    const bool ok = !(d && (d->flags & QEMML_IMAGE_SINK)) &&
                    (source->lutshare || !(source->flags & (QEMML_IMAGE_LUT1 | QEMML_IMAGE_LUT2)) || n == 1);
    if (!ok)
        return false;
    if (reader->executor != 0 && reader->executor != 1)
        return true;
    const int last = (source->flags & QEMML_IMAGE_DEBAYER) ? 0 : n - 1;
    const bool anaglyph = d && d->vbuffercmd == QEMML_KIND_ANAGLYPH && n > 1;
    return place <= last && !anaglyph;
}

// The fold sweeps over the entries of the filter.
int Fold(qemml_path* path, qemml_bufferinfo* record, std::uint32_t groups, int filter, const Candidate& candidate)
{
    qemml_render* restart = nullptr;
    for (;;) {
        qemml_render_iterator it;
        qemml_render* entry = qemml_render_next(record, &it, filter, 1);
        if (restart) {
            while (entry && entry != restart)
                entry = qemml_render_next(record, &it, filter, 0);
            if (entry)
                entry = qemml_render_next(record, &it, filter, 0);
        }
        qemml_render* e = nullptr;
        qemml_image* s = nullptr;
        qemml_image* m = nullptr;
        for (; entry; entry = qemml_render_next(record, &it, filter, 0)) {
            if (!entry->psource[0] || !entry->pimagedest) {
                QEMML_PROGRAM_ERROR(path, kFile);
                return SV_ERROR_MALLOC;
            }
            if (entry->sourcecount == 1 && candidate(entry->psource[0], entry->pimagedest)) {
                e = entry;
                s = entry->psource[0];
                m = entry->pimagedest;
                break;
            }
        }
        if (!e)
            return SV_OK;
        bool rewired = true;
        bool reader = false;
        restart = nullptr;
        for (qemml_render* f = qemml_render_next(record, &it, filter, 0); f; f = qemml_render_next(record, &it, filter, 0)) {
            int place = -1;
            for (int i = 0; i < f->sourcecount && i < 4; ++i) {
                if (!f->psource[i]) {
                    QEMML_PROGRAM_ERROR(path, kFile);
                    return SV_ERROR_MALLOC;
                }
                if (f->psource[i] == m) {
                    place = i;
                    break;
                }
            }
            if (place < 0)
                continue;
            reader = true;
            s->flags |= m->flags & ~QEMML_IMAGE_FINAL;
            qemml_image_copygroups(s, m, groups, 0);
            if (ReplaceTest(s, f, place)) {
                f->psource[place] = s;
            } else {
                rewired = false;
                restart = e;
            }
        }
        if (!reader)
            return SV_OK;
        if (rewired) {
            qemml_image_droplast(record, m);
            qemml_render_remove(record, e);
        } else {
            qemml_image_cleargroups(m, groups, 0);
        }
    }
}

bool SameLuts(const qemml_image* a, const qemml_image* b)
{
    const std::uint32_t luts = QEMML_IMAGE_LUT1 | QEMML_IMAGE_LUT2;
    return (a->flags & luts) == (b->flags & luts) && a->lut1.value == b->lut1.value && a->lut1.table == b->lut1.table &&
           a->lut1.tablebytes == b->lut1.tablebytes && a->lut2.value == b->lut2.value &&
           a->lut2.table == b->lut2.table && a->lut2.entries == b->lut2.entries;
}

}  // namespace

int qemml_plan_rendermode(qemml_path* path, qemml_bufferinfo* record, int* mode)
{
    if (!path || !record) {
        QEMML_PROGRAM_ERROR(path, kFile);
        if (mode)
            *mode = QEMML_RENDERMODE_SOFTWARE;
        return SV_OK;
    }
    const std::int32_t limit = path->device.widthlimit;
    std::int32_t width = 0;
    if (record->renderbuffercount > 0 && record->renderbuffers[0])
        width = record->renderbuffers[0]->width;
    else
        width = path->params.image.width > 0 ? path->params.image.width : path->params.video.width;
    bool software = width > limit || (record->renderbuffercount > 0 && limit == 0) || (path->processingflags & 1);
    if (!software) {
        Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
            if (entry->executor != 0) {
                if (!KnownKind(entry->executor))
                    QEMML_PROGRAM_ERROR(path, kFile);
                return true;
            }
            if (!path->device.typeflag) {
                const qemml_image* d = entry->pimagedest;
                const bool multiview = d && (d->vbuffercmd == QEMML_KIND_STEREOIO || d->vbuffercmd == QEMML_KIND_QUADIO);
                if ((entry->sourcecount > 1 && !multiview) || record->overlays[0].address) {
                    software = true;
                    return false;
                }
            }
            for (int s = 0; s < entry->sourcecount && s < 4 && entry->pimagedest; ++s) {
                const qemml_image* source = entry->psource[s];
                if (source && NeedsSoftware(path, record, source, entry->pimagedest, limit)) {
                    software = true;
                    return false;
                }
            }
            return true;
        });
    }
    if (mode)
        *mode = software ? QEMML_RENDERMODE_SOFTWARE : QEMML_RENDERMODE_BOARD;
    for (int i = 0; i < record->imagecount && i < QEMML_IMAGES; ++i) {
        qemml_image& image = record->images[i];
        if (image.vbuffercmd == QEMML_KIND_RENDER || image.vbuffercmd == QEMML_KIND_RENDERSTEP)
            image.flags |= QEMML_IMAGE_TEMPORARY;
    }
    return SV_OK;
}

int qemml_plan_fold(qemml_path* path, qemml_bufferinfo* record, std::uint32_t trigger, std::uint32_t groupmask,
                    int filter)
{
    if (!ValidFilter(filter))
        return SV_ERROR_PARAMETER;
    const std::uint32_t plain = QEMML_IMAGE_FINAL | QEMML_IMAGE_TEMPORARY;
    return Fold(path, record, groupmask, filter, [&](const qemml_image* s, const qemml_image* m) {
        return (s->flags & trigger) && !(s->flags & (groupmask & ~plain)) && (m->flags & groupmask) &&
               !(m->flags & ~(groupmask | plain)) && Channel(m) == 0;
    });
}

int qemml_plan_fold_rawscale(qemml_path* path, qemml_bufferinfo* record)
{
    return Fold(path, record, QEMML_IMAGE_GEOMETRY, 0, [](const qemml_image* s, const qemml_image* m) {
        const std::int32_t op = s->coprooperation;
        if (!(op & (0x40000 | 0x80000)))
            return false;
        const std::uint32_t trigger = (op & 0x8) ? 0x1c100u : (op & 0x10) ? 0x2c100u : 0x100u;
        return (s->flags & trigger) && !(s->flags & QEMML_IMAGE_GEOMETRY) && (m->flags & QEMML_IMAGE_GEOMETRY) &&
               !(m->flags & ~(QEMML_IMAGE_GEOMETRY | QEMML_IMAGE_TEMPORARY)) && Channel(m) == 0;
    });
}

int qemml_plan_lutshare(qemml_path* path, qemml_bufferinfo* record, int filter)
{
    int result = SV_OK;
    Walk(record, filter, [&](qemml_render* r, qemml_render_iterator&) {
        if (r->sourcecount < 2)
            return true;
        if (!r->psource[0] || !r->psource[1]) {
            QEMML_PROGRAM_ERROR(path, kFile);
            result = SV_ERROR_MALLOC;
            return false;
        }
        qemml_render* producers[2] = {};
        for (int j = 0; j < 2 && result == SV_OK; ++j) {
            Walk(record, filter, [&](qemml_render* p, qemml_render_iterator&) {
                if (p->sourcecount != 1 || p->pimagedest != r->psource[j])
                    return true;
                const qemml_image* source = p->psource[0];
                if (!source || !p->pimagedest) {
                    QEMML_PROGRAM_ERROR(path, kFile);
                    result = SV_ERROR_MALLOC;
                    return false;
                }
                if (!(source->flags & (QEMML_IMAGE_LUT1 | QEMML_IMAGE_LUT2)))
                    return true;
                if (r->pimagedest && (r->pimagedest->flags & QEMML_IMAGE_SINK))
                    return true;
                if (filter == 0 || filter == 1) {
                    const int last = (source->flags & QEMML_IMAGE_DEBAYER) ? 0 : r->sourcecount - 1;
                    const bool anaglyph = r->pimagedest && r->pimagedest->vbuffercmd == QEMML_KIND_ANAGLYPH;
                    if (j > last || anaglyph)
                        return true;
                }
                producers[j] = p;
                return false;
            });
        }
        if (result != SV_OK)
            return false;
        if (!producers[0] || !producers[1])
            return true;
        qemml_image* a = producers[0]->psource[0];
        qemml_image* b = producers[1]->psource[0];
        const qemml_image* da = producers[0]->pimagedest;
        const qemml_image* db = producers[1]->pimagedest;
        bool share = SameLuts(a, b);
        Walk(record, 0, [&](qemml_render* q, qemml_render_iterator&) {
            if (q->sourcecount < 2)
                return true;
            const qemml_image* q0 = q->psource[0];
            const qemml_image* q1 = q->psource[1];
            if (q0 != da && q0 != db && q1 != da && q1 != db)
                return true;
            if (!((q0 == da && q1 == db) || (q0 == db && q1 == da)))
                share = false;
            return share;
        });
        a->lutshare = share ? 1 : 0;
        b->lutshare = share ? 1 : 0;
        return true;
    });
    return result;
}

int qemml_plan_collapse(qemml_path* path, qemml_bufferinfo* record, std::uint32_t trigger, int filter)
{
    if (!ValidFilter(filter))
        return SV_ERROR_PARAMETER;
    const std::uint32_t allowed = trigger | QEMML_IMAGE_RESULT | QEMML_IMAGE_TEMPORARY | QEMML_IMAGE_FINAL;
    qemml_render* after = nullptr;  // the next sweep looks for a copy behind this entry
    for (;;) {
        qemml_render* copy = nullptr;
        bool broken = false;
        bool started = after == nullptr;
        Walk(record, filter, [&](qemml_render* c, qemml_render_iterator&) {
            if (!started) {
                started = c == after;
                return true;
            }
            if (!c->psource[0] || !c->pimagedest) {
                QEMML_PROGRAM_ERROR(path, kFile);
                broken = true;
                return false;
            }
            const qemml_image* q = c->pimagedest;
            if (c->sourcecount == 1 && (q->flags & trigger) && !(q->flags & ~allowed) && q->compression == 0) {
                copy = c;
                return false;
            }
            return true;
        });
        if (broken)
            return SV_ERROR_MALLOC;
        if (!copy)
            return SV_OK;
        qemml_image* x = copy->psource[0];
        qemml_image* q = copy->pimagedest;
        qemml_render* last = nullptr;
        if ((x->flags & 0xe68000ffu) && !(x->flags & QEMML_GROUPS_PDI)) {
            Walk(record, filter, [&](qemml_render* g, qemml_render_iterator&) {
                if (g->pimagedest != x)
                    return true;
                g->pimagedest = q;
                q->flags |= x->flags;
                if (x->steptype) {
                    q->steptype = x->steptype;
                    for (int i = 0; i < 3; ++i)
                        q->stepvalues[i] = x->stepvalues[i];
                }
                if (Channel(q) == 0)
                    SetChannel(q, Channel(x));
                const std::uint32_t field = q->outputselector & 0xf0;
                if (field == 0 || field == 0x20)
                    q->outputselector |= x->outputselector & 0xf0;
                last = g;
                return true;
            });
        }
        if (!last)
            return SV_OK;
        qemml_image_droplast(record, x);
        qemml_render_remove(record, copy);
        after = last;
    }
}

int qemml_plan_optimize(qemml_path* path, qemml_bufferinfo* record, int mode, int pulldown)
{
    struct FoldStep {
        std::uint32_t trigger;
        std::uint32_t groups;
    };
    int result = SV_OK;
    switch (mode) {
    case QEMML_RENDERMODE_BOARD: {
        const FoldStep folds[] = {{0x100, QEMML_GROUPS_P}, {0x1000, 0xe00}, {0x1600, 0x800},
                                  {0x3e000, 0x181e00}, {0x3fe00, 0x180000}, {0x3f600, 0x180800}};
        for (const FoldStep& f : folds) {
            result = qemml_plan_fold(path, record, f.trigger, f.groups, 1);
            if (result != SV_OK)
                return result;
        }
        result = qemml_plan_lutshare(path, record, 1);
        if (result == SV_OK)
            result = qemml_plan_fold(path, record, QEMML_GROUPS_PD, 0x11, 1);
        if (result == SV_OK && !pulldown)
            result = qemml_plan_collapse(path, record, 0x100, 1);
        return result;
    }
    case QEMML_RENDERMODE_SOFTWARE:
        return pulldown ? SV_OK : qemml_plan_collapse(path, record, 0x100, 2);
    case QEMML_RENDERMODE_PCF:
        result = qemml_plan_fold(path, record, 0x1000, 0xe00, 128);
        if (result == SV_OK)
            result = qemml_plan_fold(path, record, 0x1600, 0x800, 128);
        if (result == SV_OK)
            result = qemml_plan_collapse(path, record, 0x100, 128);
        return result;
    default:
        return SV_OK;
    }
}
