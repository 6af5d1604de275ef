/* JPEG reading through libjpeg for the media library: the header of a JPEG
   file read through a chunk reader, and the whole picture decoded into the
   internal image (16-bit R, G, B, A a pixel).

   libjpeg reports errors by longjmp, which must not cross a C++ frame with
   objects to destroy: these functions are C, and the chunk callback they
   call returns normally. libjpeg's messages are kept in the reader for the
   caller to log; nothing is printed. */
#ifndef QEM_OMEK_IO_OMEKLIBJPEG_H
#define QEM_OMEK_IO_OMEKLIBJPEG_H

#ifdef __cplusplus
extern "C" {
#endif

struct JpegSourceReader {
    /* The next chunk of at most requested bytes of the file, from where the
       last one ended: its pointer in *out and its size; 0 (and null) at the
       end of the data or when nothing can be had. The chunk stays valid
       until the next call. It must not throw. */
    int (*chunk)(void* state, const unsigned char** out, int requested);
    void* state;
    /* Receives the picture's size from the header (may be null). */
    void (*size)(void* clip, int width, int height);
    void* clip;
    /* libjpeg's last error or warning text. */
    char message[200];
};

/* Reads the JPEG header through the reader and calls its size callback
   (0 x 0 for a stream of tables only, which is accepted); 1 when the header
   was read, 0 on any libjpeg error. */
int JpegReadHeader(struct JpegSourceReader* reader);

/* Decodes the JPEG through the reader into width x height pixels of four
   16-bit components R, G, B, A (pitch 8 x width): per line the first
   min(image width, width) pixels get v x 257 (grey: R = G = B), alpha
   0xFFFF, the rest of the line and every line the picture does not reach
   black and opaque (a line of another component count wholly); lines at or
   beyond height are decoded and dropped. 1 on success, 0 on any libjpeg
   error. A file cut short after its start decodes as far as it goes. */
int JpegDecode(struct JpegSourceReader* reader, unsigned short* out, int width, int height);

/* The same at the file's own depth: width x height pixels of R, G, B bytes
   (pitch 3 x width), grey as R = G = B, with the same rules for lines of
   other lengths or counts (black where the picture does not reach, a line
   of four components wholly). */
int JpegDecodeRgb8(struct JpegSourceReader* reader, unsigned char* out, int width, int height);

#ifdef __cplusplus
}
#endif

#endif
