// SPDX-License-Identifier: GPL-2.0-only OR MIT
/*
 * KUnit tests of buttons.ko. Included at the end of buttons.c when built
 * with BUTTONS_KUNIT=y against a kernel with KUnit, so that they run when
 * the module is loaded and see its state. Virtual input devices drive it
 * through the input core with input_report_key(), as the input core's own
 * tests do; the answers are read with the real request, into user memory
 * of the test's own. The cases use the reset and one-touch keys: a board's
 * power button may be held while the module loads.
 */

#include <kunit/test.h>
#include <linux/mman.h>

// The behaviour cases share one path: open a file through the module's own buttons_open, register
// a virtual device so that the module's handler connects to it, send key changes, then read the
// state with buttons_test_state. They work on the module's live buttons[], so counts carry over
// from case to case, and a real device holding reset or one-touch would change the answers.
// Opening the file first matters, because the open records the release counts that later queries
// are compared with. Cleanup runs as KUnit actions, last registered first. This table is indexed
// by the BUTTON_ enum and must keep its order.
static const unsigned int buttons_test_request[BUTTON_COUNT] = {
	BUTTONS_IOC_GET_POWER, BUTTONS_IOC_GET_RESET, BUTTONS_IOC_GET_ONE_TOUCH,
};

struct buttons_test {
	unsigned long user;	/* a page of the test's user memory */
};

KUNIT_DEFINE_ACTION_WRAPPER(buttons_test_unregister, input_unregister_device,
			    struct input_dev *);

// Runs before each case, and for each parameter set, so no case finds an answer left in the page
// by another.
static int buttons_test_init(struct kunit *test)
{
	struct buttons_test *t;

	t = kunit_kzalloc(test, sizeof(*t), GFP_KERNEL);
	KUNIT_ASSERT_NOT_ERR_OR_NULL(test, t);
	t->user = kunit_vm_mmap(test, NULL, 0, PAGE_SIZE, PROT_READ | PROT_WRITE,
				MAP_ANONYMOUS | MAP_PRIVATE, 0);
	// Both zero and an error code encoded as an address are refused here; otherwise the fault
	// would show up later as a failed query.
	KUNIT_ASSERT_NE_MSG(test, t->user, 0, "no user memory for the answers");
	KUNIT_ASSERT_FALSE(test, IS_ERR_VALUE(t->user));
	test->priv = t;
	return 0;
}

/*
 * A virtual device with the reset and one-touch keys, the reset key already
 * down when held is true. Unregistered when the test ends, unless
 * unregister is false.
 */
static struct input_dev *buttons_test_named_device(struct kunit *test, const char *name,
						   bool held, bool unregister)
{
	struct input_dev *dev;
	int ret;

	dev = input_allocate_device();
	KUNIT_ASSERT_NOT_ERR_OR_NULL(test, dev);
	dev->name = name;
	dev->id.bustype = BUS_VIRTUAL;
	// The codes come from buttons[], so the tests follow the parameters the module was loaded
	// with. Without these bits buttons_match would turn the device down and the input core would
	// drop the key reports.
	input_set_capability(dev, EV_KEY, buttons[BUTTON_RESET].code);
	input_set_capability(dev, EV_KEY, buttons[BUTTON_ONE_TOUCH].code);
	// Set directly in the device's key state before registration, so no event is ever sent for it:
	// only the buttons_sync call in buttons_connect can discover this press.
	if (held)
		__set_bit(buttons[BUTTON_RESET].code, dev->key);

	// Handlers are connected inside this call, so the module already knows the keys' state when it
	// returns.
	ret = input_register_device(dev);
	if (ret) {
		// A device that failed to register is freed, not unregistered, and this has to come before
		// the abort, which does not return.
		input_free_device(dev);
		KUNIT_FAIL_AND_ABORT(test, "registering the device failed: %d", ret);
	}
	// If the action cannot be added it is run at once, so the device does not outlive a failed
	// assertion.
	if (unregister)
		KUNIT_ASSERT_EQ(test, kunit_add_action_or_reset(test, buttons_test_unregister,
								dev), 0);
	return dev;
}

static struct input_dev *buttons_test_device(struct kunit *test, bool held, bool unregister)
{
	return buttons_test_named_device(test, "buttons test device", held, unregister);
}

// The sync closes the packet; the input core may hold the key event back until then. A value equal
// to the key's current state is dropped by the input core and changes nothing.
static void buttons_test_key(struct input_dev *dev, int b, int value)
{
	input_report_key(dev, buttons[b].code, value);
	input_sync(dev);
}

static void buttons_test_close(void *file)
{
	buttons_release(NULL, file);
}

// A zeroed struct file is enough, since the module's file operations keep their state in
// private_data. The close action is added after the allocation, so it runs before the memory is
// freed.
static struct file *buttons_test_open(struct kunit *test)
{
	struct file *file;

	file = kunit_kzalloc(test, sizeof(*file), GFP_KERNEL);
	KUNIT_ASSERT_NOT_ERR_OR_NULL(test, file);
	KUNIT_ASSERT_EQ(test, buttons_open(NULL, file), 0);
	KUNIT_ASSERT_EQ(test, kunit_add_action_or_reset(test, buttons_test_close, file), 0);
	return file;
}

/* The state that a query of button b through file answers. */
static int buttons_test_state(struct kunit *test, struct file *file, int b)
{
	struct buttons_test *t = test->priv;
	struct button_report report;

	// Calls the handler directly, without going through /dev/buttons. A query that answers
	// released also uses that release up for this file, so the number and order of calls in a case
	// matter.
	KUNIT_ASSERT_EQ(test, buttons_ioctl(file, buttons_test_request[b], t->user), 0);
	KUNIT_ASSERT_EQ(test, copy_from_user(&report, (void __user *)t->user,
					     sizeof(report)), 0);
	return report.state;
}

static void buttons_test_held_at_connect(struct kunit *test)
{
	struct file *file = buttons_test_open(test);
	struct input_dev *dev = buttons_test_device(test, true, true);

	KUNIT_EXPECT_EQ(test, buttons_test_state(test, file, BUTTON_RESET), BUTTON_STATE_PRESSED);
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, file, BUTTON_ONE_TOUCH), BUTTON_STATE_IDLE);
	buttons_test_key(dev, BUTTON_RESET, 0);
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, file, BUTTON_RESET), BUTTON_STATE_RELEASED);
}

// The held count goes 1, 2, 1, 0: letting go on the first device leaves it at 1, so the key still
// reads pressed, and only the last step counts a release.
static void buttons_test_held_on_two_devices(struct kunit *test)
{
	struct file *file = buttons_test_open(test);
	struct input_dev *one = buttons_test_device(test, false, true);
	struct input_dev *two = buttons_test_device(test, false, true);

	buttons_test_key(one, BUTTON_RESET, 1);
	buttons_test_key(two, BUTTON_RESET, 1);
	buttons_test_key(one, BUTTON_RESET, 0);
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, file, BUTTON_RESET), BUTTON_STATE_PRESSED);
	buttons_test_key(two, BUTTON_RESET, 0);
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, file, BUTTON_RESET), BUTTON_STATE_RELEASED);
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, file, BUTTON_RESET), BUTTON_STATE_IDLE);
}

static void buttons_test_device_goes_away(struct kunit *test)
{
	struct file *file = buttons_test_open(test);
	// Not unregistered automatically, because the case does it itself; a second unregistration
	// would use a freed device.
	struct input_dev *dev = buttons_test_device(test, false, false);

	buttons_test_key(dev, BUTTON_ONE_TOUCH, 1);
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, file, BUTTON_ONE_TOUCH),
			BUTTON_STATE_PRESSED);
	// The release is counted once, whether it arrives as a key-up event or from
	// buttons_disconnect, because button_set ignores a key whose bit for this device is already
	// clear.
	input_unregister_device(dev);
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, file, BUTTON_ONE_TOUCH),
			BUTTON_STATE_RELEASED);
}

/* Another handle on the device, which grabs it; its events go nowhere. */
static struct input_handle *buttons_test_grabber;

static void buttons_test_grab_event(struct input_handle *handle, unsigned int type,
				    unsigned int code, int value)
{
}

static bool buttons_test_grab_match(struct input_handler *handler, struct input_dev *dev)
{
	// buttons_ids lets through every device with keys, so the exact name is what keeps the grabber
	// off the board's real ones.
	return dev->name && !strcmp(dev->name, "buttons grab test device");
}

static int buttons_test_grab_connect(struct input_handler *handler, struct input_dev *dev,
				     const struct input_device_id *id)
{
	struct input_handle *handle;
	int error;

	handle = kzalloc(sizeof(*handle), GFP_KERNEL);
	if (!handle)
		return -ENOMEM;
	handle->dev = dev;
	handle->handler = handler;
	handle->name = "buttons-test-grabber";
	error = input_register_handle(handle);
	if (error)
		goto err_free;
	error = input_open_device(handle);
	if (error)
		goto err_unregister;
	// Set only after the handle is registered and opened, so a non-NULL pointer means a handle
	// ready to grab with.
	buttons_test_grabber = handle;
	return 0;

err_unregister:
	input_unregister_handle(handle);
err_free:
	kfree(handle);
	return error;
}

static void buttons_test_grab_disconnect(struct input_handle *handle)
{
	// Closing also drops a grab that is still held, as happens when a case aborts between grab and
	// release.
	input_close_device(handle);
	input_unregister_handle(handle);
	kfree(handle);
	buttons_test_grabber = NULL;
}

static struct input_handler buttons_test_grab_handler = {
	.event		= buttons_test_grab_event,
	.match		= buttons_test_grab_match,
	.connect	= buttons_test_grab_connect,
	.disconnect	= buttons_test_grab_disconnect,
	.name		= "buttons-test-grabber",
	.id_table	= buttons_ids,
};

KUNIT_DEFINE_ACTION_WRAPPER(buttons_test_unregister_handler, input_unregister_handler,
			    struct input_handler *);

static void buttons_test_grab(struct kunit *test)
{
	struct file *file = buttons_test_open(test);
	struct input_dev *dev;

	// Registered before the device exists, so that the grabber connects during the device's
	// registration. At cleanup the device goes first, then the handler.
	KUNIT_ASSERT_EQ(test, input_register_handler(&buttons_test_grab_handler), 0);
	KUNIT_ASSERT_EQ(test, kunit_add_action_or_reset(test, buttons_test_unregister_handler,
							&buttons_test_grab_handler), 0);
	dev = buttons_test_named_device(test, "buttons grab test device", false, true);
	KUNIT_ASSERT_NOT_NULL(test, buttons_test_grabber);

	KUNIT_ASSERT_EQ(test, input_grab_device(buttons_test_grabber), 0);
	// The input core still updates the device's own key state during a grab, but buttons_event is
	// not called, so the held count stays 0.
	buttons_test_key(dev, BUTTON_ONE_TOUCH, 1);
	/* While the grab lasts the module sees nothing of the device. */
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, file, BUTTON_ONE_TOUCH),
			BUTTON_STATE_IDLE);
	// The input core now calls .start, which is buttons_sync; it finds the key down in the
	// device's state and counts the press.
	input_release_device(buttons_test_grabber);
	/* When it ends, the key's state is taken from the device again. */
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, file, BUTTON_ONE_TOUCH),
			BUTTON_STATE_PRESSED);
	buttons_test_key(dev, BUTTON_ONE_TOUCH, 0);
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, file, BUTTON_ONE_TOUCH),
			BUTTON_STATE_RELEASED);
}

// Each file compares the shared release count with its own copy. If both start at 5 and the
// release makes it 6, the first file's query moves only its own copy to 6, and the second still
// sees 6 against 5.
static void buttons_test_release_once_per_file(struct kunit *test)
{
	struct file *one = buttons_test_open(test);
	struct file *two = buttons_test_open(test);
	struct input_dev *dev = buttons_test_device(test, false, true);

	buttons_test_key(dev, BUTTON_ONE_TOUCH, 1);
	buttons_test_key(dev, BUTTON_ONE_TOUCH, 0);
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, one, BUTTON_ONE_TOUCH),
			BUTTON_STATE_RELEASED);
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, one, BUTTON_ONE_TOUCH), BUTTON_STATE_IDLE);
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, two, BUTTON_ONE_TOUCH),
			BUTTON_STATE_RELEASED);
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, two, BUTTON_ONE_TOUCH), BUTTON_STATE_IDLE);
	/* A file opened after the release has none to see. */
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, buttons_test_open(test), BUTTON_ONE_TOUCH),
			BUTTON_STATE_IDLE);
}

static void buttons_test_failed_copy_keeps_release(struct kunit *test)
{
	struct file *file = buttons_test_open(test);
	struct input_dev *dev = buttons_test_device(test, false, true);

	buttons_test_key(dev, BUTTON_RESET, 1);
	buttons_test_key(dev, BUTTON_RESET, 0);
	// Nothing is mapped at address 0, so the copy fails and the handler returns before it marks
	// the release as seen.
	KUNIT_EXPECT_EQ(test, buttons_ioctl(file, BUTTONS_IOC_GET_RESET, 0), -EFAULT);
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, file, BUTTON_RESET), BUTTON_STATE_RELEASED);
	KUNIT_EXPECT_EQ(test, buttons_test_state(test, file, BUTTON_RESET), BUTTON_STATE_IDLE);
}

struct buttons_test_keys {
	const char *what;
	unsigned int power, reset, one_touch;
	int result;
};

// The two duplicate cases differ in which earlier key the one-touch code collides with, power or
// reset, so both steps of the inner loop are covered.
static const struct buttons_test_keys buttons_test_keys_cases[] = {
	{ "the defaults", KEY_POWER, KEY_RESTART, KEY_PROG1, 0 },
	{ "the test machines' codes", KEY_POWER, KEY_SLEEP, KEY_WAKEUP, 0 },
	{ "power_key=0", KEY_RESERVED, KEY_RESTART, KEY_PROG1, -EINVAL },
	{ "reset_key above KEY_MAX", KEY_POWER, KEY_MAX + 1, KEY_PROG1, -EINVAL },
	{ "one_touch_key=power_key", KEY_POWER, KEY_RESTART, KEY_POWER, -EINVAL },
	{ "reset_key=one_touch_key", KEY_POWER, KEY_PROG1, KEY_PROG1, -EINVAL },
};

static void buttons_test_keys_desc(const struct buttons_test_keys *c, char *desc)
{
	strscpy(desc, c->what, KUNIT_PARAM_DESC_SIZE);
}

// Generates buttons_test_keys_gen_params, which the case list below refers to.
KUNIT_ARRAY_PARAM(buttons_test_keys, buttons_test_keys_cases, buttons_test_keys_desc);

/* The check at load, on the parameters given; those in use are put back. */
static void buttons_test_parameters(struct kunit *test)
{
	const struct buttons_test_keys *c = test->param_value;
	unsigned int saved[BUTTON_COUNT] = { power_key, reset_key, one_touch_key };

	power_key = c->power;
	reset_key = c->reset;
	one_touch_key = c->one_touch;
	// An expectation, not an assertion: a failed assertion would abort the case and leave the
	// changed parameters in place. Events are unaffected meanwhile, since they are matched against
	// the codes copied into buttons[] at load.
	KUNIT_EXPECT_EQ(test, buttons_check_keys(), c->result);
	power_key = saved[BUTTON_POWER];
	reset_key = saved[BUTTON_RESET];
	one_touch_key = saved[BUTTON_ONE_TOUCH];
}

static struct kunit_case buttons_test_cases[] = {
	KUNIT_CASE(buttons_test_held_at_connect),
	KUNIT_CASE(buttons_test_held_on_two_devices),
	KUNIT_CASE(buttons_test_device_goes_away),
	KUNIT_CASE(buttons_test_grab),
	KUNIT_CASE(buttons_test_release_once_per_file),
	KUNIT_CASE(buttons_test_failed_copy_keeps_release),
	KUNIT_CASE_PARAM(buttons_test_parameters, buttons_test_keys_gen_params),
	{}
};

static struct kunit_suite buttons_test_suite = {
	.name = "buttons",
	.init = buttons_test_init,
	.test_cases = buttons_test_cases,
};

kunit_test_suite(buttons_test_suite);
