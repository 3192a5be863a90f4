/*
 * Provides a counting semaphore made from a mutex, a condition variable and a count, and builds a
 * bounded message queue on two of them. The `slots` semaphore counts free places and `items`
 * counts filled ones; the queue mutex guards only the ring bytes and the offsets. A put takes a
 * slot, copies in under the mutex, then posts an item; a get takes an item, copies out, then posts
 * a slot. Threads are created with an optional round-robin policy and retried as ordinary threads
 * when that policy is denied.
 */
#include "base/thread.h"

#include <errno.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// ===========================================================================
// Semaphore

int fake_sem_init(kavoz_sem *sem, int pshared, unsigned int value)
{
    // The count is an int32_t, so larger starting values are rejected.
    if (!sem || value > INT32_MAX) {
        errno = EINVAL;
        return -1;
    }
    int rc = pthread_mutex_init(&sem->mutex, nullptr);
    if (rc) {
        errno = rc;
        return -1;
    }
    rc = pthread_cond_init(&sem->cond, nullptr);
    if (rc) {
        // Undoing the mutex means a failed init leaves nothing initialised.
        pthread_mutex_destroy(&sem->mutex);
        errno = rc;
        return -1;
    }
    sem->count = static_cast<int32_t>(value);
    return 0;
}

int fake_sem_destroy(kavoz_sem *sem)
{
    int rc1 = pthread_cond_destroy(&sem->cond);
    int rc2 = pthread_mutex_destroy(&sem->mutex);
    // When both destroys fail, the condition variable's error is reported.
    int rc = rc1 ? rc1 : rc2;
    if (rc) {
        errno = rc;
        return -1;
    }
    return 0;
}

int fake_sem_wait(kavoz_sem *sem)
{
    pthread_mutex_lock(&sem->mutex);
    while (sem->count == 0) pthread_cond_wait(&sem->cond, &sem->mutex);
    sem->count--;
    pthread_mutex_unlock(&sem->mutex);
    return 0;
}

int fake_sem_trywait(kavoz_sem *sem)
{
    pthread_mutex_lock(&sem->mutex);
    int rc = 0;
    if (sem->count > 0)
        sem->count--;
    else
        rc = EAGAIN;
    pthread_mutex_unlock(&sem->mutex);
    if (rc) {
        errno = rc;
        return -1;
    }
    return 0;
}

int fake_sem_post(kavoz_sem *sem)
{
    pthread_mutex_lock(&sem->mutex);
    // At INT32_MAX the post fails with EOVERFLOW and the count is unchanged.
    if (sem->count == INT32_MAX) {
        pthread_mutex_unlock(&sem->mutex);
        errno = EOVERFLOW;
        return -1;
    }
    sem->count++;
    pthread_mutex_unlock(&sem->mutex);
    // One unit was added, so waking one waiter is enough.
    pthread_cond_signal(&sem->cond);
    return 0;
}

int fake_sem_post_multiple(kavoz_sem *sem, int n)
{
    if (n < 0) {
        errno = EINVAL;
        return -1;
    }
    pthread_mutex_lock(&sem->mutex);
    // Written as a subtraction so the sum is never computed past INT32_MAX; with count INT32_MAX -
    // 2 and n = 3, the post is refused.
    if (n > INT32_MAX - sem->count) {
        pthread_mutex_unlock(&sem->mutex);
        errno = EOVERFLOW;
        return -1;
    }
    sem->count += n;
    pthread_mutex_unlock(&sem->mutex);
    // Broadcast, since n units can release up to n waiters.
    pthread_cond_broadcast(&sem->cond);
    return 0;
}

int fake_sem_getvalue(kavoz_sem *sem, int *value)
{
    pthread_mutex_lock(&sem->mutex);
    *value = sem->count;
    pthread_mutex_unlock(&sem->mutex);
    return 0;
}

// ===========================================================================
// Message queue

kavoz_msgque *kavoz_msgque_create(uint32_t item_count, uint32_t item_size)
{
    // the ring is addressed with 32-bit offsets: refuse sizes that overflow them
    if (item_count == 0 || item_size == 0 || item_count > INT32_MAX || item_size > UINT32_MAX / item_count)
        return nullptr;
    // The earlier check keeps this product within 32 bits.
    uint32_t ring = item_count * item_size;
    // calloc zeroes rd, wr, held and the ring, which follows the header as a flexible array.
    auto *q = static_cast<kavoz_msgque *>(calloc(1, sizeof(kavoz_msgque) + ring));
    if (!q) return nullptr;
    if (pthread_mutex_init(&q->mutex, nullptr) != 0) {
        free(q);
        return nullptr;
    }
    if (fake_sem_init(&q->items, 0, 0) != 0) {
        pthread_mutex_destroy(&q->mutex);
        free(q);
        return nullptr;
    }
    // items starts at 0 and slots at item_count, so puts block once item_count items are waiting.
    if (fake_sem_init(&q->slots, 0, item_count) != 0) {
        fake_sem_destroy(&q->items);
        pthread_mutex_destroy(&q->mutex);
        free(q);
        return nullptr;
    }
    q->item_count = item_count;
    q->item_size = item_size;
    q->ring_size = ring;
    return q;
}

void kavoz_msgque_delete(kavoz_msgque *q)
{
    if (!q) return;
    pthread_mutex_destroy(&q->mutex);
    fake_sem_destroy(&q->items);
    fake_sem_destroy(&q->slots);
    free(q);
}

namespace {

// wait < 0 blocks; otherwise up to wait + 1 tries are made 1 ms apart, so wait 3 gives at most 4
// tries over about 3 ms.
bool take(kavoz_sem *sem, int wait)
{
    if (wait < 0) return fake_sem_wait(sem) == 0;
    for (int i = 0;; i++) {
        if (fake_sem_trywait(sem) == 0) return true;
        if (i >= wait) return false;
        usleep(1000);
    }
}

} // namespace

bool kavoz_msgque_put(kavoz_msgque *q, const void *item, int wait)
{
    if (!q || !item || !take(&q->slots, wait)) return false;
    pthread_mutex_lock(&q->mutex);
    // Wrapping happens before the copy; with 4 items of 8 bytes, wr runs 0, 8, 16, 24 and then
    // returns from 32 to 0.
    if (q->wr >= q->ring_size) q->wr = 0;
    memcpy(q->ring + q->wr, item, q->item_size);
    q->wr += q->item_size;
    q->held++;
    pthread_mutex_unlock(&q->mutex);
    // The item is posted after unlocking, so a getter only sees a finished copy.
    fake_sem_post(&q->items);
    return true;
}

bool kavoz_msgque_get(kavoz_msgque *q, void *dst, int wait)
{
    if (!q || !dst || !take(&q->items, wait)) return false;
    pthread_mutex_lock(&q->mutex);
    if (q->rd >= q->ring_size) q->rd = 0;
    memcpy(dst, q->ring + q->rd, q->item_size);
    q->rd += q->item_size;
    q->held--;
    pthread_mutex_unlock(&q->mutex);
    // The slot is freed only after the item has been copied out.
    fake_sem_post(&q->slots);
    return true;
}

// ===========================================================================
// Threads

kavoz_thread_t kavoz_thread_create(kavoz_thread_entry_t entry, const char *name, size_t stack_size, void *arg,
                                   int round_robin)
{
    if (!entry) return nullptr;
    for (int attempt = 0; attempt < 2; attempt++) {
        // Round robin is tried only on the first attempt; the retry uses default scheduling.
        bool rr = round_robin && attempt == 0;
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) return nullptr;
        if (stack_size) {
            // Sizes below PTHREAD_STACK_MIN are raised to it rather than risk rejection by
            // setstacksize.
            const size_t min_stack = static_cast<size_t>(PTHREAD_STACK_MIN);
            if (stack_size < min_stack) stack_size = min_stack;
            pthread_attr_setstacksize(&attr, stack_size);
        }
        if (rr) {
            struct sched_param sp = {};
            // Round-robin threads run at that policy's lowest priority.
            sp.sched_priority = sched_get_priority_min(SCHED_RR);
            pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
            pthread_attr_setschedpolicy(&attr, SCHED_RR);
            pthread_attr_setschedparam(&attr, &sp);
        }
        pthread_t th;
        int rc = pthread_create(&th, &attr, entry, arg);
        pthread_attr_destroy(&attr);
        if (rc == 0) return reinterpret_cast<kavoz_thread_t>(th);
        // without the right to real-time scheduling, start it as an ordinary thread
        if (!(rr && (rc == EPERM || rc == EINVAL))) return nullptr;
    }
    return nullptr;
}
