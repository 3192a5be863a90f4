#pragma once
// Worker threads, a counting semaphore built from a mutex and a condition
// variable, and a message queue of fixed-size items copied by value.

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

typedef struct kavoz_sem {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int32_t count;
} kavoz_sem;

// 0 on success, -1 with errno set on failure
int fake_sem_init(kavoz_sem *sem, int pshared, unsigned int value);
int fake_sem_destroy(kavoz_sem *sem);
int fake_sem_wait(kavoz_sem *sem);
int fake_sem_trywait(kavoz_sem *sem);
int fake_sem_post(kavoz_sem *sem);
int fake_sem_post_multiple(kavoz_sem *sem, int n);
int fake_sem_getvalue(kavoz_sem *sem, int *value);

typedef struct kavoz_msgque {
    pthread_mutex_t mutex; // guards the ring
    kavoz_sem items;       // filled slots
    kavoz_sem slots;       // empty slots
    uint32_t held;
    uint32_t item_count;
    uint32_t ring_size; // item_count * item_size
    uint32_t item_size;
    uint32_t rd; // read offset in bytes
    uint32_t wr; // write offset in bytes
    uint8_t ring[];
} kavoz_msgque;

kavoz_msgque *kavoz_msgque_create(uint32_t item_count, uint32_t item_size);
void kavoz_msgque_delete(kavoz_msgque *q);
// wait 0: one attempt; n > 0: poll every 1 ms, n + 1 attempts; < 0: block
bool kavoz_msgque_put(kavoz_msgque *q, const void *item, int wait);
bool kavoz_msgque_get(kavoz_msgque *q, void *dst, int wait);

typedef void *(*kavoz_thread_entry_t)(void *arg);
typedef void *kavoz_thread_t; // the thread's pthread_t, null on failure

kavoz_thread_t kavoz_thread_create(kavoz_thread_entry_t entry, const char *name, size_t stack_size, void *arg,
                                   int round_robin);
