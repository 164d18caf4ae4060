// Preloaded into xdg-desktop-portal-wlr 0.7 for the headless test desktop. That version starts a
// screen cast only when the compositor's screencopy frames offer a DMA-BUF format, which software
// rendering never does. After each shared-memory "buffer" event of a frame this library reports the
// same format as a DMA-BUF one too; with no GPU the portal then offers PipeWire shared-memory
// buffers only, which is what the test wants.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client-core.h>

// zwlr_screencopy_frame_v1's events, in the protocol's order (version 3).
struct frame_listener
{
    void (*buffer)(void*, void*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*flags)(void*, void*, uint32_t);
    void (*ready)(void*, void*, uint32_t, uint32_t, uint32_t);
    void (*failed)(void*, void*);
    void (*damage)(void*, void*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*linux_dmabuf)(void*, void*, uint32_t, uint32_t, uint32_t);
    void (*buffer_done)(void*, void*);
};

// Our table comes first, so that the frame's listener leads back to the portal's.
struct wrapped
{
    struct frame_listener table;
    const struct frame_listener* original;
};

// wl_shm formats are DRM fourcc codes, but for the first two.
static uint32_t fourcc_of(uint32_t shm_format)
{
    if (shm_format == 0)
        return 0x34325241; // AR24
    if (shm_format == 1)
        return 0x34325258; // XR24
    return shm_format;
}

static void on_buffer(void* data, void* frame, uint32_t format, uint32_t width, uint32_t height, uint32_t stride)
{
    const struct wrapped* self = (const struct wrapped*) wl_proxy_get_listener((struct wl_proxy*) frame);
    if (self->original->buffer != NULL)
        self->original->buffer(data, frame, format, width, height, stride);
    if (self->original->linux_dmabuf != NULL)
        self->original->linux_dmabuf(data, frame, fourcc_of(format), width, height);
}

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void), void* data)
{
    static int (*next)(struct wl_proxy*, void (**)(void), void*) = NULL;
    if (next == NULL)
        next = (int (*)(struct wl_proxy*, void (**)(void), void*)) dlsym(RTLD_NEXT, "wl_proxy_add_listener");
    if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") == 0)
    {
        // One small table per frame; xdg-desktop-portal-wlr makes a frame per captured picture, and
        // the few bytes of each are left to the end of the process.
        struct wrapped* self = calloc(1, sizeof *self);
        if (self != NULL)
        {
            self->original = (const struct frame_listener*) implementation;
            self->table = *self->original;
            self->table.buffer = on_buffer;
            return next(proxy, (void (**)(void)) & self->table, data);
        }
    }
    return next(proxy, implementation, data);
}
